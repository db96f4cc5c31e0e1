"""Python as a host: the layer below the client, for programs that need each step of an exchange in their own hands.

    from netrove.host import Host, timeouts

    with Host() as host:
        connection = host.connection()
        connection.URL = "https://example.org/"
        connection.CertificateFilename = "default"
        connection.TimeoutInMilliseconds = timeouts(connect=10, response=30, data=30)
        connection.openConnection()
        content = connection.copyContentToByteArray(True)
        status = connection.ResponseCode
        connection.closeConnection()

Whoever wants to get, save or send something is better off with ``netrove.Client``: here nothing is verified, limited,
repeated or followed unless the program says so.
"""

from __future__ import annotations

import builtins
import atexit
import io
import math
import warnings
import weakref
from collections.abc import Callable, Iterable, Iterator, Mapping, Sequence
from dataclasses import dataclass
from datetime import timedelta
from types import TracebackType
from typing import Any, TypeVar, Union

from . import _errors, _netrove
from ._headers import Headers
from ._netrove import (
    AUTHENTICATION_SCHEME,
    CLEARED_BY_OPEN,
    COPY_WITHOUT_OPEN,
    HTTP_CONNECTION,
    INCOMPLETE_CONTENT,
    Array,
)

__all__ = [
    "AUTHENTICATION_SCHEME",
    "Array",
    "CLEARED_BY_OPEN",
    "COPY_WITHOUT_OPEN",
    "ClassDescription",
    "ContentConsumer",
    "ContentProvider",
    "HTTP_CONNECTION",
    "Host",
    "HostAttributeError",
    "HostError",
    "HostTypeError",
    "HostWarning",
    "INCOMPLETE_CONTENT",
    "Interrupted",
    "Method",
    "MethodDescription",
    "Object",
    "ProgressReporter",
    "PropertyDescription",
    "components",
    "fields",
    "headers",
    "method",
    "read_proxy",
    "timeouts",
]

_Class = TypeVar("_Class", bound=type)
_Function = TypeVar("_Function", bound=Callable[..., Any])


class HostError(_errors.Error):
    """A failure of the host or of one of its classes.

    Attributes:
        identifier: what a program compares, such as "VANTIK:webservices:Timeout".
        arguments: the parts of the text, integers and strings, in the order of the identifier. Unlike the text they may
            quote credentials.
    """


class HostAttributeError(HostError, AttributeError):
    """There is no such property or method, or the property can only be read; the text names what may have been meant."""


class HostTypeError(HostError, TypeError):
    """A value does not fit what a property or a method declares, or there are too many or too few."""


class Interrupted(HostError, _errors.Interrupted):
    """The operation was stopped by ``Host.interrupt``, by the limit of its total time, or by a progress reporter, which
    ``by_program`` says. Before a response has begun the class raises VANTIK:webservices:ConnectionFailed in its place:
    ``Host.was_interrupted`` tells them apart."""

    by_program = False


class HostWarning(UserWarning):
    """A warning of the host; ``identifier`` is for ``Host.treat_as_failure``."""

    def __init__(self, text: str, identifier: str = "") -> None:
        super().__init__(text)
        self.identifier = identifier


# What fails, by the key of the identifier.
_KINDS = {
    "CertificateFailedVerification": "tls",
    "ConnectionFailed": "connect",
    "ConnectionRefused": "connect",
    "DecodedContentTooLarge": "content",
    "DecodingError": "content",
    "ExpectedProtocol": "url",
    "FileNotFound": "url",
    "InvalidFilename": "file",
    "MalformedURL": "url",
    "OperationTerminatedByConsumer": "interrupted",
    "PartialFileWarning": "content",
    "SSLConnectionFailure": "tls",
    "SSLConnectionNoFile": "tls",
    "SSLConnectionSystemFailure": "tls",
    "StatusError": "status",
    "Timeout": "timeout",
    "UnknownHost": "name",
}
_CLASSES: dict[str, type[HostError]] = {
    "NotEnoughInputs": HostTypeError,
    "ReadOnlyProperty": HostAttributeError,
    "TooManyInputs": HostTypeError,
    "TooManyOutputs": HostTypeError,
    "UnknownMethod": HostAttributeError,
    "UnknownProperty": HostAttributeError,
    "WrongInputType": HostTypeError,
    "WrongOutputType": HostTypeError,
    "WrongPropertyType": HostTypeError,
}


def _failure(
    identifier: str, arguments: Sequence[int | str], text: str, interrupted: bool, by_program: bool
) -> HostError:
    catalogue, _, key = identifier.rpartition(":")
    kind = "usage" if catalogue in ("VANTIK:vcos", "VANTIK:vx") else _KINDS.get(key, "other")
    if interrupted:
        stopped = Interrupted(text, kind="interrupted", identifier=identifier, arguments=arguments)
        stopped.by_program = by_program
        return stopped
    return _CLASSES.get(key, HostError)(text, kind=kind, identifier=identifier, arguments=arguments)


def _warn(identifier: str, text: str) -> None:
    warnings.warn(HostWarning(text, identifier), stacklevel=3)


@dataclass(frozen=True)
class PropertyDescription:
    """A property of a class. ``type`` is a type word: "double scalar", "uint8 vector", "any"."""

    name: str
    type: str
    description: str
    settable: bool


@dataclass(frozen=True)
class MethodDescription:
    """A method of a class: the type words of its inputs, the object first, and of its results. The last
    ``optional_inputs`` may be left out. A method that is not ``declared`` takes and returns anything."""

    name: str
    inputs: tuple[str, ...]
    outputs: tuple[str, ...]
    optional_inputs: int
    declared: bool

    def __str__(self) -> str:
        if not self.declared:
            return f"{self.name}(...)"
        results = ", ".join(self.outputs) or "None"
        return f"{self.name}({', '.join(self.inputs[1:])}) -> {results}"


@dataclass(frozen=True)
class ClassDescription:
    """A class, or an enumeration, which has ``members``. The constructor is the first of the methods."""

    name: str
    bases: tuple[str, ...]
    properties: Mapping[str, PropertyDescription]
    methods: Mapping[str, MethodDescription]
    members: tuple[str, ...]
    abstract: bool


def _described(core: _netrove.HostCore, name: str) -> ClassDescription:
    known: ClassDescription | None = core.classes.get(name)
    if known is None:
        own, bases, properties, methods, members, abstract = core.describe(name)
        known = core.classes[name] = ClassDescription(
            own,
            tuple(bases),
            {row[0]: PropertyDescription(*row) for row in properties},
            {row[0]: MethodDescription(row[0], tuple(row[1]), tuple(row[2]), row[3], row[4]) for row in methods},
            tuple(members),
            abstract,
        )
    return known


def _is_vector(word: str) -> bool:
    return word.endswith(" vector")


class Method:
    """A method of an object, to be called. ``results`` is how many results are wanted: all that are declared, or one,
    unless it is given. Several are returned as a tuple, none as None.

    Raises:
        HostTypeError: inputs do not fit.
        TypeError: an input is nothing that the host can hold; the text names its place.
        HostError: what the method raises.
    """

    def __init__(self, target: Object, description: MethodDescription) -> None:
        self._target = target
        self.description = description
        self.__name__ = description.name
        self.__doc__ = str(description)

    def __repr__(self) -> str:
        return f"<netrove.host.Method {self.description}>"

    def __call__(self, *inputs: Any, results: int | None = None) -> Any:
        core = self._target._core
        own = self.description
        wanted = results if results is not None else len(own.outputs) if own.declared else 1
        # Names of members become members of the enumeration that is declared.
        given = tuple(
            _members(core.host, own.inputs[index + 1], value) if index + 1 < len(own.inputs) else value
            for index, value in enumerate(inputs)
        )
        values = [_plain(value) for value in core.call(own.name, given, wanted, [_is_vector(word) for word in own.outputs])]
        if wanted > 1:
            return tuple(values)
        return values[0] if values and wanted == 1 else None


def _members(core: _netrove.HostCore, word: str, value: Any) -> Any:
    name = word.partition(" ")[0]
    if "." not in name or not isinstance(value, (str, list, tuple)):
        return value
    if not _described(core, name).members:
        return value
    return Array.enumeration(name, [value] if isinstance(value, str) else list(value))


class Object:
    """An object of a class of the host. Its properties are attributes, its methods can be called; ``dir`` names both.
    Reading some properties of a connection sends the request.

    Raises:
        HostAttributeError: there is no such property or method, or the property cannot be set.
        HostTypeError: a value does not fit the property.
        TypeError: a value is nothing that the host can hold.
    """

    __slots__ = ("_core", "_class", "__weakref__")
    _core: _netrove.HostObject
    _class: ClassDescription

    def __init__(self, core: _netrove.HostObject) -> None:
        object.__setattr__(self, "_core", core)
        object.__setattr__(self, "_class", _described(core.host, core.class_name()))

    @property
    def class_name(self) -> str:
        """With its package."""
        return self._class.name

    def is_a(self, class_name: str) -> bool:
        """Of that class, or derived from it."""
        return self._core.is_a(class_name)

    def __getattr__(self, name: str) -> Any:
        if name.startswith("_"):
            raise AttributeError(name)
        if (found := self._class.properties.get(name)) is not None:
            return _plain(self._core.get(name, _is_vector(found.type)))
        if (called := self._class.methods.get(name)) is not None:
            return Method(self, called)
        raise self._unknown(name)

    def __setattr__(self, name: str, value: Any) -> None:
        role = _ROLES.get(name)
        if role is not None and value is not None and not isinstance(value, Object):
            value = value if self._core.host.defines(value) else role(value)
        self._core.set(name, value, f"the property {name}")

    def __dir__(self) -> list[str]:
        return [*self._class.properties, *list(self._class.methods)[1:], "class_name", "is_a"]

    def __repr__(self) -> str:
        return f"<netrove.host.Object {self._class.name}>"

    def _unknown(self, name: str) -> AttributeError:
        failures: list[HostAttributeError] = []
        asks: list[Callable[[], object]] = [
            lambda: self._core.get(name, False),
            lambda: self._core.call(name, (), 0, []),
        ]
        for ask in asks:
            try:
                ask()
            except HostAttributeError as failure:
                failures.append(failure)
        hinted = [failure for failure in failures if failure.arguments[-1] != "none"]
        return (hinted or failures)[0]


class ContentProvider:
    """Content of a request, for the property Provider. What has these methods will do, an open file too, and so will an
    iterable of pieces."""

    def rewind(self) -> None:
        """Goes back to the first byte: called before the first read, and whenever the content is sent again."""

    def read(self, wanted: int) -> Any:
        """Returns the next bytes, or whatever has a buffer, at most about ``wanted`` bytes; none at the end."""
        raise NotImplementedError


class ContentConsumer:
    """Takes the content of a response, for the property Consumer. What has a method ``write`` will do, an open file too,
    which stays open, and so will a callable in its place."""

    def start(self) -> int | None:
        """Called once, before the first piece; may return the largest piece wanted, in bytes, at most 16384."""
        return None

    def write(self, piece: Array) -> int | bool | None:
        """Takes a piece, which may be kept. Returns how many of its bytes were taken: fewer than there are end the
        content quietly, False ends it with VANTIK:webservices:OperationTerminatedByConsumer. None is all of them."""
        raise NotImplementedError

    def close(self) -> None:
        """Called once at the end, after a failure too."""

    def interrupted(self) -> None:
        """Called if the user has stopped the transfer."""

    def saved_on_failure(self, saved: Array) -> None:
        """Called after ``close`` with what came before a failure."""


class ProgressReporter:
    """Hears how far a transfer has come, for the property ProgressReporter. A callable will do."""

    def update(self, count: int) -> bool | None:
        """Called with the number of bytes so far. False stops the transfer, which then raises Interrupted."""
        raise NotImplementedError


def method(*, inputs: Iterable[str] = (), outputs: Iterable[str] = ()) -> Callable[[_Function], _Function]:
    """Declares inputs and results of a method for ``Host.define``, in type words such as "double scalar"; calls that do
    not fit are refused, and values converted where nothing is lost."""

    types = (list(inputs), list(outputs))

    def declare(function: _Function) -> _Function:
        function.__host_types__ = types  # type: ignore[attr-defined]
        return function

    return declare


class _Role:
    def __init__(self, target: Any) -> None:
        self.target = target

    def _tell(self, name: str, *values: Any) -> Any:
        """Calls a method that need not be there."""
        called = getattr(self.target, name, None)
        return None if called is None else called(*values)


class _Provider(_Role):
    def __init__(self, target: Any) -> None:
        super().__init__(target)
        self._iterator: Iterator[Any] | None = None
        self._first = 0
        if isinstance(target, (str, bytes)) or not (hasattr(target, "read") or isinstance(target, Iterable)):
            raise TypeError(f"the property Provider: a {type(target).__name__} has no method 'read'")
        if isinstance(target, io.IOBase) and target.seekable():
            self._first = target.tell()

    @method()
    def startInternal(self) -> None:
        if hasattr(self.target, "rewind"):
            self.target.rewind()
        elif isinstance(self.target, io.IOBase):
            if self.target.seekable():
                self.target.seek(self._first)
        elif not hasattr(self.target, "read"):
            if self._iterator is self.target:
                raise ValueError("the content has to be sent again, and an iterator cannot begin again")
            self._iterator = iter(self.target)

    @method(inputs=["uint64 scalar"], outputs=["uint8 vector"])
    def getDataInternal(self, wanted: int) -> Any:
        if hasattr(self.target, "read"):
            piece = self.target.read(wanted)
            return b"" if piece is None else piece
        assert self._iterator is not None, "the host starts before it reads"
        # An empty piece is not the end.
        return next((piece for piece in self._iterator if len(piece)), b"")


class _Consumer(_Role):
    def __init__(self, target: Any) -> None:
        super().__init__(target)
        self._write = getattr(target, "write", target)
        if not callable(self._write):
            raise TypeError(f"the property Consumer: a {type(target).__name__} has no method 'write'")

    @method(outputs=["any"])
    def startInternal(self) -> Any:
        return self._tell("start")

    @method(inputs=["uint8 vector"], outputs=["any"])
    def putDataInternal(self, piece: Array) -> int | None:
        taken = self._write(piece)
        if taken is None or taken is True:
            return len(piece)
        return None if taken is False else int(taken)

    @method()
    def closeInternal(self) -> None:
        if not isinstance(self.target, io.IOBase):
            self._tell("close")

    @method()
    def interruptInternal(self) -> None:
        self._tell("interrupted")

    @method(inputs=["uint8 vector"])
    def savePayloadInternal(self, saved: Array) -> None:
        self._tell("saved_on_failure", saved)


class _Reporter(_Role):
    def __init__(self, target: Any) -> None:
        super().__init__(target)
        self._update = getattr(target, "update", target)
        if not callable(self._update):
            raise TypeError(f"the property ProgressReporter: a {type(target).__name__} has no method 'update'")

    @method(inputs=["uint64 scalar"], outputs=["logical scalar"])
    def update(self, count: int) -> bool:
        return self._update(count) not in (False,)


_ROLES: dict[str, type[_Role]] = {"Provider": _Provider, "Consumer": _Consumer, "ProgressReporter": _Reporter}
_ROLE_BASES = {
    _Provider: "vantik.net.http.io.ContentProvider",
    _Consumer: "vantik.net.http.io.ContentConsumer",
    _Reporter: "vantik.net.http.internal.ProgressReporter",
}


def _plain(value: Any) -> Any:
    return value.target if isinstance(value, _Role) else value


class Host:
    """One scope: classes, objects, network connections and cookies of its own.

    A host and its objects are used by one thread at a time: an operation that begins while another thread runs one is
    refused with netrove.UsageError, and so is every one after a fork. ``interrupt`` and what is about it may be called
    by any thread. ``close``, or the end of a ``with`` block, drops its objects and their connections.

    Args:
        modules: what is loaded at the start.
        failures: identifiers of warnings that fail the operation they come in: content that was cut off, unless others
            are given. The rest are Python's warnings, HostWarning.
    """

    def __init__(self, *modules: str, failures: Iterable[str] = (INCOMPLETE_CONTENT,)) -> None:
        self._core = _netrove.HostCore()
        _cores.add(self._core)
        for role, base in _ROLE_BASES.items():
            self.define(role, f"netrove.python.{role.__name__[1:]}", bases=[base])
        for module in modules or ("netrove",):
            self.load(module)
        for identifier in failures:
            self.treat_as_failure(identifier)

    def load(self, module: str) -> None:
        """Loads a module: a name, or a path with a slash. Raises HostError, VANTIK:host:ModuleNotLoaded."""
        self._core.load(module)

    def create(self, class_name: str, *inputs: Any) -> Any:
        """Makes an object of a class by its full name; of a class of Python's, see ``define``, an instance of that.
        Raises HostError for an unknown class, with the nearest name, HostTypeError for inputs that do not fit, and what
        the constructor raises."""
        return self._core.create(class_name, *inputs)

    def connection(self) -> Object:
        """A connection of the HTTP client's class, with the interface that docs/embedding.md describes. One is open at
        a time."""
        made: Object = self.create(HTTP_CONNECTION, True)
        return made

    def call(self, name: str, *inputs: Any) -> Any:
        """Calls a function of a loaded module by its name. Raises HostError, VANTIK:host:UnknownBuiltin among others."""
        return _plain(self._core.call_builtin(name, *inputs))

    def proxy(self, url: str) -> dict[str, Any]:
        """The proxy that this machine's settings name for a URL in ASCII: Host, empty for none, Port, Username and
        Password. Fit for ``openProxyConnection``."""
        found: dict[str, Any] = self.call(_netrove.PROXY_LOOKUP, url)
        return found

    def define(self, cls: _Class, name: str, bases: Iterable[str] = ()) -> _Class:
        """Defines a class of the host whose objects are instances of a class of Python's. Its public methods can be
        called by the host; ``method`` declares what they take and return, and a tuple is several results. Where the
        host gets an instance, it is an object; where Python gets such an object, it is the instance.

        Args:
            name: with a package, as "example.Source".
            bases: full names of classes that it derives from.

        Raises:
            HostError: the name is taken or not valid, or a base or a type is unknown.
        """
        rows: list[tuple[str, str, bool, list[str], list[str]]] = []
        for attribute in dir(cls):
            function = getattr(cls, attribute)
            if attribute.startswith("_") or not callable(function):
                continue
            declared: tuple[list[str], list[str]] | None = getattr(function, "__host_types__", None)
            rows.append((attribute, attribute, declared is not None, *(declared or ([], []))))
        self._core.define(cls, name, list(bases), rows)
        return cls

    def wrap(self, instance: Any) -> Object:
        """An instance of a class that was defined here as the host sees it: calls of its methods go through the host.
        Raises TypeError for what is not an object."""
        seen: Object | None = self._core.wrap(instance)
        if seen is None:
            raise TypeError(f"{type(instance).__name__} is not a class of this host")
        return seen

    def describe(self, class_name: str) -> ClassDescription:
        """What a class looks like. Raises HostError, VANTIK:vcos:UnknownClass with the nearest name."""
        return _described(self._core, class_name)

    def class_names(self) -> list[str]:
        """All classes, in order of definition."""
        return self._core.class_names()

    def treat_as_failure(self, identifier: str) -> None:
        """From now on an operation in which this warning comes fails with it."""
        self._core.treat_as_failure(identifier)

    def on_impersonation(self, entry: Callable[[], object] | None, exit: Callable[[], object] | None) -> None:
        """Calls ``entry`` and ``exit`` around each stretch in which a request is sent on the user's behalf. What
        ``entry`` raises fails the request."""
        self._core.on_impersonation(entry, exit)

    def interrupt(self) -> None:
        """Asks what runs to stop, within about a second; it raises Interrupted, or before the response has begun
        HostError, VANTIK:webservices:ConnectionFailed. If nothing runs, it stops the next request."""
        self._core.interrupt()

    def interrupt_after(self, time: float | timedelta | None) -> None:
        """As ``interrupt`` once this much time has passed, in seconds; None is never. It counts on from one operation to
        the next."""
        self._core.interrupt_after(_seconds(time))

    def clear_interrupt(self) -> None:
        """Drops a request to stop that nothing has seen, and makes ``was_interrupted`` False."""
        self._core.clear_interrupt()

    @property
    def interrupt_pending(self) -> bool:
        """Nothing has seen the request to stop yet."""
        return self._core.interrupt_pending()

    @property
    def was_interrupted(self) -> bool:
        """A request to stop, or a time limit, has stopped something since ``clear_interrupt``."""
        return self._core.was_interrupted()

    def close(self) -> None:
        """Drops the objects and their connections. Closing twice is harmless."""
        self._core.close()

    def __enter__(self) -> Host:
        return self

    def __exit__(
        self, kind: type[BaseException] | None, value: BaseException | None, traceback: TracebackType | None
    ) -> None:
        self.close()


def _seconds(time: float | timedelta | None) -> float:
    if time is None:
        return math.inf
    return time.total_seconds() if isinstance(time, timedelta) else float(time)


def timeouts(
    connect: float | timedelta | None = 10, response: float | timedelta | None = 60, data: float | timedelta | None = 60
) -> Array:
    """Limits for the property TimeoutInMilliseconds, in seconds; None is no limit. Raises HostError,
    VANTIK:host:InvalidTimeLimit, for what is not above zero.

    Args:
        connect: until there is a connection, name look-up and TLS included.
        response: the longest silence until the head of the response is complete.
        data: the longest silence while content moves.
    """
    return _netrove.host_timeouts(_seconds(connect), _seconds(response), _seconds(data))


def fields(values: Union[Mapping[str, Any], Iterable[tuple[str, Any]]]) -> list[dict[str, str]]:
    """Header fields for the method setFields. Raises HostError, VANTIK:host:InvalidFieldName or
    VANTIK:host:InvalidFieldValue, where a text would add fields of its own."""
    pairs = [(str(name), str(value)) for name, value in (values.items() if isinstance(values, Mapping) else values)]
    _netrove.host_fields(pairs)
    return [{"Name": name, "Value": value} for name, value in pairs]


def read_proxy(text: str) -> dict[str, Any]:
    """A proxy as somebody wrote it, "scheme://user:password@host:port", in the form that ``Host.proxy`` returns. Raises
    HostError, VANTIK:host:InvalidProxy, which repeats nothing of the text."""
    return _netrove.host_read_proxy(text)


def components() -> list[str]:
    """What the host is made of, one name and version each."""
    return _netrove.host_components()


def headers(values: Iterable[Mapping[str, str]]) -> Headers:
    """What getResponseFields and getRequestFields return, without regard to case and with repeated names."""
    return Headers([(row["Name"], row["Value"]) for row in values])


# What holds itself by way of a host is nothing that Python's collector sees, and a function holds the whole of its
# module, which the interpreter then could not end in order.
_cores: weakref.WeakSet[_netrove.HostCore] = weakref.WeakSet()


def _close_all() -> None:
    for core in list(_cores):
        try:
            core.close()
        except _errors.UsageError:
            pass  # another thread is in it, and is stopped next


atexit.register(_close_all)
_netrove.set_host_makers(_failure, Object, Object, _warn)
