"""Python as a host: values on their way in and out, objects, failures."""

from __future__ import annotations

import gzip
import warnings
from collections.abc import Callable, Iterator
from datetime import timedelta
from pathlib import Path
from typing import Any

import numpy
import pytest

import netrove
from netrove import host as nh
from servers import AnsweringServer, Peer, ScriptedServer, answering, response


@pytest.fixture
def host() -> Iterator[nh.Host]:
    with nh.Host() as own:
        yield own


def opened(host: nh.Host, url: str) -> Any:
    connection = host.connection()
    connection.URL = url
    connection.openConnection()
    return connection


class Echo:
    def echo(self, value: Any) -> Any:
        return value


@pytest.fixture
def through(host: nh.Host) -> Callable[[Any], Any]:
    """A value on its way into the host, to Python, and back."""
    host.define(Echo, "test.Echo")
    echo: Callable[[Any], Any] = host.wrap(Echo()).echo
    return echo


@pytest.mark.parametrize(
    "value",
    [
        True,
        False,
        0,
        -(2**31),
        2**31,
        2**64 - 1,
        1.5,
        float("inf"),
        "",
        "Été, \U0001f600",
        "half \ud800",
        None,
        {"Name": "a", "Value": 1.0, "More": {"Deep": True, "Nothing": None}},
        [{"A": 1, "B": "x"}, {"A": 2, "B": "y"}],
    ],
)
def test_values_come_back_as_they_went(through: Callable[[Any], Any], value: Any) -> None:
    came = through(value)
    assert came == value
    assert type(came) is type(value)


@pytest.mark.parametrize(
    ("value", "class_name", "dimensions", "elements"),
    [
        (b"ab\0", "uint8", (3, 1), [97, 98, 0]),
        (b"", "uint8", (0, 1), []),
        (bytearray(b"x"), "uint8", (1, 1), [120]),
        (memoryview(b"abcdef")[::2], "uint8", (3, 1), [97, 99, 101]),
        ([True, False], "logical", (1, 2), [True, False]),
        ([1, True], "int32", (1, 2), [1, 1]),
        ([1, -2], "int32", (1, 2), [1, -2]),
        ([1, 2**40], "uint64", (1, 2), [1, 2**40]),
        ([-1, 2**40], "double", (1, 2), [-1.0, 2.0**40]),
        ([1, 2**64 - 1], "uint64", (1, 2), [1, 2**64 - 1]),
        ((1, 2.5), "double", (1, 2), [1.0, 2.5]),
        ([], "double", (1, 0), []),
        (numpy.arange(6).reshape(2, 3), "int32", (2, 3), [[0, 1, 2], [3, 4, 5]]),
        (numpy.arange(6.0).reshape(2, 3).T, "double", (3, 2), [[0, 3], [1, 4], [2, 5]]),
        (numpy.arange(10, dtype="i4")[::-3], "int32", (1, 4), [9, 6, 3, 0]),
        (numpy.array([[1, 2], [3, 2**63]], "u8"), "uint64", (2, 2), [[1, 2], [3, 2**63]]),
        (numpy.array([[True, False], [True, True]]), "logical", (2, 2), [[True, False], [True, True]]),
        (numpy.array([1.5, -2], "f2"), "double", (1, 2), [1.5, -2.0]),
        (numpy.array([1.5, -2], "f4"), "double", (1, 2), [1.5, -2.0]),
        (numpy.array([1, -1], "i1"), "int32", (1, 2), [1, -1]),
        (numpy.array([65535, 1], "u2"), "int32", (1, 2), [65535, 1]),
        (numpy.array([2**32 - 1, 1], "u4"), "uint64", (1, 2), [2**32 - 1, 1]),
        (numpy.zeros((2, 0)), "double", (2, 0), []),
    ],
)
def test_arrays_keep_class_and_shape(
    through: Callable[[Any], Any], value: Any, class_name: str, dimensions: tuple[int, int], elements: list[Any]
) -> None:
    came = through(value)
    assert isinstance(came, nh.Array)
    assert (came.class_name, came.dimensions, came.tolist()) == (class_name, dimensions, elements)
    assert len(came) == dimensions[0] * dimensions[1]
    assert came == nh.Array(value)
    assert numpy.asarray(came).tolist() == elements


@pytest.mark.parametrize(("value", "came"), [(numpy.int64(3), 3), (numpy.float32(1.5), 1.5), (numpy.bool_(True), True)])
def test_scalars_of_numpy_are_numbers(through: Callable[[Any], Any], value: Any, came: Any) -> None:
    assert through(value) == came and type(through(value)) is type(came)


@pytest.mark.parametrize(
    ("value", "text"),
    [
        (object(), "the property PostData: a value of the type object cannot be given to the host"),
        (1j, "the property PostData: a value of the type complex cannot be given to the host"),
        (2**64, "the property PostData: no class of numbers holds 18446744073709551616 exactly"),
        ([1, "x"], "the property PostData[1]: a value of the type str in a list of numbers"),
        ([2**63 + 1, 0.5], "the property PostData[0]: an integer that no double holds exactly, among others"),
        ([2**63, -1], "the property PostData[1]: a negative number, where another one needs the class uint64"),
        ([{"A": 1}, {"B": 1}], "the property PostData[1]: there is no 'A', which the first one has"),
        ([{"A": 1}, {"A": 1, "B": 1}], "the property PostData[1]: there are names that the first one does not have"),
        ({"A": [{"B": {1}}]}, "the property PostData['A'][0]['B']: a value of the type set cannot be given to the host"),
        ({1: 2}, "the property PostData: the name of a field is text, not int"),
        (numpy.zeros((1, 1, 1)), "the property PostData: an array of 3 dimensions; the host has two"),
        (numpy.zeros(1, ">f8"), "the property PostData: elements of the type '>d' cannot be given to the host"),
        (numpy.zeros(1, "c16"), "the property PostData: elements of the type 'Zd' cannot be given to the host"),
        (numpy.array([2**62 + 1, -1]), "the property PostData: no class of numbers holds all values exactly"),
    ],
)
def test_what_cannot_be_converted_is_named_by_its_place(host: nh.Host, value: Any, text: str) -> None:
    connection = host.connection()
    with pytest.raises(TypeError) as refused:
        connection.PostData = value
    assert str(refused.value) == text
    with pytest.raises(TypeError, match="input 2 of setRequestProperty: "):
        connection.setRequestProperty("a", {1})


def test_a_value_that_holds_itself_is_refused(host: nh.Host, through: Callable[[Any], Any]) -> None:
    value: dict[str, Any] = {}
    value["A"] = [value]
    with pytest.raises(RecursionError, match="nested too deeply"):
        host.connection().PostData = value
    deep: dict[str, Any] = {"A": 1.0}
    for _ in range(99):
        deep = {"A": deep}
    assert through(deep) == deep


def test_an_array_is_read_where_it_is(through: Callable[[Any], Any]) -> None:
    array = nh.Array([1, 2, 3], "uint8")
    assert (array, array.dimensions, bytes(array)) == (b"\1\2\3", (3, 1), b"\1\2\3")
    assert array == [1, 2, 3] and array != [1, 2] and array != nh.Array([1, 2, 3]) and array != "x"
    view = memoryview(array)
    assert view.readonly
    address = numpy.asarray(through(array)).__array_interface__["data"][0]
    assert numpy.asarray(array).__array_interface__["data"][0] == address, "the host shares contents"
    del array
    assert view.tolist() == [1, 2, 3]
    assert nh.Array("Été".encode()).decode() == "Été"
    assert [list(nh.Array(range_)) for range_ in ([4, 5], numpy.eye(2))] == [[4, 5], [[1, 0], [0, 1]]]
    assert nh.Array([1.5, 2.5])[1] == 2.5


@pytest.mark.parametrize(
    ("value", "class_name", "raised"),
    [([1, 300], "uint8", TypeError), ([1.5], "int32", TypeError), ([1], "float", ValueError), ("x", None, TypeError)],
)
def test_an_array_of_another_class_is_refused(value: Any, class_name: str | None, raised: type[Exception]) -> None:
    with pytest.raises(raised):
        nh.Array(value, class_name)


def test_an_exchange_step_by_step(host: nh.Host, server: AnsweringServer) -> None:
    connection = host.connection()
    connection.URL = server.url("/bytes/300")
    connection.TimeoutInMilliseconds = nh.timeouts(connect=5, response=None, data=timedelta(seconds=1.5))
    assert list(connection.TimeoutInMilliseconds)[:3] == [5000, float("inf"), 1500]
    connection.openConnection()
    content = connection.copyContentToByteArray(True)
    assert content == bytes(i % 251 for i in range(300))
    assert connection.ResponseCode == 200
    assert connection.Sent is True
    assert connection.getStatusLine() == ("HTTP/1.1", 200, "OK")
    assert connection.getStatusLine(results=2) == ("HTTP/1.1", 200)
    assert connection.getStatusLine(results=1) == "HTTP/1.1"
    assert nh.headers(connection.getResponseFields())["content-LENGTH"] == "300"
    assert connection.getResponseField("X-Missing") is None
    assert connection.closeConnection() is None
    assert (connection.class_name, connection.is_a(nh.HTTP_CONNECTION)) == (nh.HTTP_CONNECTION, True)


def test_fields_and_bytes_are_sent(host: nh.Host, server: AnsweringServer) -> None:
    connection = opened(host, server.url())
    connection.RequestMethod = "PUT"
    connection.setFields(nh.fields({"Content-Type": "text/csv", "X-One": 1}))
    connection.Payload = memoryview(b"a,b")
    assert connection.Payload == b"a,b"
    answer = connection.copyContentToByteArray(True).decode()
    assert '"data": "a,b"' in answer and '"X-One": "1"' in answer
    assert nh.headers(connection.getRequestFields())["content-type"] == "text/csv"
    connection.closeConnection()


def test_one_field_is_still_a_list(host: nh.Host) -> None:
    with ScriptedServer(answering(b"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx")) as server:
        connection = opened(host, server.url())
        assert connection.copyContentToByteArray(True) == b"x"
        assert connection.getResponseFields() == [{"Name": "Content-Length", "Value": "1"}]


@pytest.mark.parametrize(
    ("raised", "call"),
    [
        ("VANTIK:host:InvalidFieldName", lambda: nh.fields({"a b": "c"})),
        ("VANTIK:host:InvalidFieldValue", lambda: nh.fields([("a", "b\r\nc: d")])),
        ("VANTIK:host:InvalidTimeLimit", lambda: nh.timeouts(connect=0)),
    ],
)
def test_what_would_do_harm_is_refused(raised: str, call: Callable[[], object]) -> None:
    with pytest.raises(nh.HostError) as refused:
        call()
    assert refused.value.identifier == raised


def test_content_goes_into_a_file(host: nh.Host, server: AnsweringServer, tmp_path: Path) -> None:
    connection = opened(host, server.url("/bytes/10"))
    connection.copyContentToFile(str(tmp_path / "x"))
    assert (tmp_path / "x").read_bytes() == bytes(range(10))


def test_members_of_an_enumeration_go_by_name(host: nh.Host, server: AnsweringServer) -> None:
    connection = host.connection()
    connection.URL = server.url("/basic")
    connection.Username, connection.Password = "user", "pass"
    connection.openConnection()
    connection.setAuthenticationSchemes(["Basic"], False)
    assert connection.copyContentToByteArray(True) == b"welcome"
    schemes = nh.Array.enumeration(nh.AUTHENTICATION_SCHEME, ["Basic", "Digest"])
    assert (schemes.tolist(), schemes.members, len(schemes), schemes[1]) == (["Basic", "Digest"],) * 2 + (2, "Digest")
    connection.closeConnection()
    connection.setAuthenticationSchemes(schemes, True)
    connection.setAuthenticationSchemes("Digest", True)
    with pytest.raises(nh.HostError, match="It has: Basic, Digest, NTLM, Negotiate"):
        connection.setAuthenticationSchemes(["Basc"], True)


def test_an_object_names_what_it_has(host: nh.Host) -> None:
    connection = host.connection()
    names = dir(connection)
    assert {"URL", "Sent", "openConnection", "getStatusLine", "class_name"} <= set(names)
    assert not [name for name in names if name.endswith("Internal")]
    assert connection.getStatusLine.__doc__ == "getStatusLine() -> char vector, int32 scalar, char vector"
    assert "HTTPConnectionAdapter" in repr(connection)
    described = host.describe(nh.HTTP_CONNECTION)
    assert (len(described.properties), described.abstract) == (24, False)
    assert not described.properties["Sent"].settable
    assert nh.HTTP_CONNECTION in host.class_names()
    assert host.describe(nh.AUTHENTICATION_SCHEME).members[:2] == ("Basic", "Digest")


@pytest.mark.parametrize(
    ("call", "identifier", "kind", "text"),
    [
        (lambda c: c.UrL, "vcos:UnknownProperty", AttributeError, 'Did you mean "URL"'),
        (lambda c: c.openConection(), "vcos:UnknownMethod", AttributeError, 'Did you mean "openConnection"'),
        (lambda c: c.nothing, "vcos:UnknownProperty", AttributeError, "has no property"),
        (lambda c: setattr(c, "Url", "x"), "vcos:UnknownProperty", AttributeError, 'Did you mean "URL"'),
        (lambda c: setattr(c, "Sent", True), "vcos:ReadOnlyProperty", AttributeError, "cannot be set"),
        (lambda c: setattr(c, "Decode", "x"), "vcos:WrongPropertyType", TypeError, "logical scalar"),
        (lambda c: c.openConnection(1), "vcos:TooManyInputs", TypeError, "at most 0 inputs"),
        (lambda c: c.setRequestProperty("a"), "vcos:NotEnoughInputs", TypeError, "at least 2 inputs"),
        (lambda c: c.setRequestProperty("a", 1), "vcos:WrongInputType", TypeError, "Input 2"),
        (lambda c: c.getStatusLine(results=4), "vcos:TooManyOutputs", TypeError, "at most 3 results"),
        (lambda c: setattr(c, "URL", "ftp://a.example/"), "webservices:ExpectedProtocol", nh.HostError, "ftp"),
    ],
)
def test_failures_have_identifiers_and_pythons_classes(
    host: nh.Host, call: Callable[[Any], object], identifier: str, kind: type[Exception], text: str
) -> None:
    with pytest.raises(nh.HostError, match=text) as failed:
        call(host.connection())
    assert isinstance(failed.value, kind)
    assert failed.value.identifier == "VANTIK:" + identifier
    assert isinstance(failed.value, netrove.Error)


def test_python_asks_for_names_of_its_own_in_vain(host: nh.Host) -> None:
    connection = host.connection()
    assert not hasattr(connection, "__array__") and not hasattr(connection, "_repr_html_")
    with pytest.raises(nh.HostError) as failed:
        host.create("vantik.internal.webservices.HTTPConnectionAdaptor")
    assert failed.value.arguments[1] == nh.HTTP_CONNECTION


def test_a_failure_says_what_failed(host: nh.Host) -> None:
    connection = opened(host, "http://127.0.0.1:1/")
    with pytest.raises(nh.HostError) as failed:
        _ = connection.ResponseCode
    assert (failed.value.kind, failed.value.identifier) == ("connect", "VANTIK:webservices:ConnectionRefused")
    assert failed.value.arguments[0] == "http://127.0.0.1:1/"


def cut(peer: Peer) -> None:
    peer.head()
    peer.send(b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf.")


def test_content_that_was_cut_off_is_a_failure_or_a_warning(host: nh.Host) -> None:
    with ScriptedServer(cut, cut, cut) as server:
        connection = opened(host, server.url())
        with pytest.raises(nh.HostError) as failed:
            connection.copyContentToByteArray(True)
        assert failed.value.identifier == nh.INCOMPLETE_CONTENT
        connection.closeConnection()
        with nh.Host(failures=()) as lenient:
            other = opened(lenient, server.url())
            with pytest.warns(nh.HostWarning, match="5 of 10 bytes") as warned:
                assert other.copyContentToByteArray(True) == b"half."
            assert warned[0].message.identifier == nh.INCOMPLETE_CONTENT  # type: ignore[union-attr]
            assert warned[0].filename == __file__
            other.closeConnection()
            other.openConnection()
            with warnings.catch_warnings():
                warnings.simplefilter("error")
                with pytest.raises(nh.HostWarning):
                    other.copyContentToByteArray(True)


def test_the_proxy_of_a_url(host: nh.Host, monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setenv("http_proxy", "http://user:p%40ss@proxy.example:3128")
    monkeypatch.setenv("no_proxy", "direct.example")
    found = host.proxy("http://a.example/")
    assert found == {"Host": "proxy.example", "Port": 3128.0, "Username": "user", "Password": "p@ss"}
    assert host.proxy("http://direct.example/")["Host"] == ""
    with pytest.raises(nh.HostError) as failed:
        host.call("ws_base::getProxyInfo", "x")
    assert failed.value.identifier == "VANTIK:host:UnknownBuiltin"


def test_a_request_goes_through_a_proxy(host: nh.Host) -> None:
    with ScriptedServer(answering(response("by proxy"))) as server:
        connection = host.connection()
        connection.URL = "http://a.example/x"
        proxy = nh.read_proxy(server.url().replace("//", "//us%20er:pass@"))
        assert (proxy["Username"], proxy["Password"]) == ("us er", "pass")
        connection.openProxyConnection(proxy)
        assert connection.copyContentToByteArray(True) == b"by proxy"
        assert server.heads[0].startswith("GET http://a.example/x HTTP/1.1\r\n")
    with pytest.raises(nh.HostError) as refused:
        nh.read_proxy("http://user:secret@:99999")
    assert refused.value.identifier == "VANTIK:host:InvalidProxy" and "secret" not in str(refused.value)


def test_requests_are_sent_on_the_user_s_behalf(host: nh.Host, server: AnsweringServer) -> None:
    steps: list[str] = []
    host.on_impersonation(lambda: steps.append("entry"), lambda: steps.append("exit"))
    connection = opened(host, server.url())
    assert connection.ResponseCode == 200
    assert steps[:2] == ["entry", "exit"] and len(steps) % 2 == 0
    connection.closeConnection()

    def refuse() -> None:
        raise KeyError("entry")

    host.on_impersonation(refuse, None)
    connection.openConnection()
    with pytest.raises(KeyError, match="entry"):
        _ = connection.ResponseCode
    connection.closeConnection()
    host.on_impersonation(None, None)
    connection.openConnection()
    assert connection.ResponseCode == 200


def test_a_host_names_its_parts() -> None:
    assert any(name.startswith("libcurl") for name in nh.components())


def test_a_module_that_is_not_there(host: nh.Host) -> None:
    with pytest.raises(nh.HostError) as failed:
        host.load("./nothing.so")
    assert failed.value.identifier == "VANTIK:host:ModuleNotLoaded"


def test_decoding_is_the_class_s(host: nh.Host) -> None:
    content = gzip.compress(b"compressed")
    with ScriptedServer(answering(*[response(content, "Content-Encoding: gzip")] * 2)) as server:
        connection = opened(host, server.url())
        assert connection.copyContentToByteArray(True) == b"compressed"
        connection.closeConnection()
        connection.Decode = False
        connection.openConnection()
        assert connection.copyContentToByteArray(True) == content


class Counter:
    def __init__(self, start: float = 0) -> None:
        self.count = start

    def add(self, number: float) -> float:
        self.count += number
        return self.count

    @nh.method(inputs=["double scalar"], outputs=["double scalar", "char vector", "double vector"])
    def several(self, number: float) -> tuple[float, str, list[float]]:
        return self.count + number, "text", [self.count]

    @nh.method(outputs=["double scalar"])
    def wrong(self) -> str:
        return "text"

    def fail(self) -> None:
        raise KeyError("own")


def test_a_class_of_python_is_a_class_of_the_host(host: nh.Host) -> None:
    assert host.define(Counter, "test.Counter") is Counter
    counter = host.create("test.Counter", 5)
    assert type(counter) is Counter and counter.count == 5
    seen = host.wrap(counter)
    assert seen.class_name == "test.Counter"
    assert seen.add(2) == 7 and counter.count == 7
    number, text, list_ = seen.several(1)
    assert (number, text, list_) == (8.0, "text", [7.0])
    assert isinstance(number, float) and isinstance(list_, nh.Array)
    assert seen.several(1, results=2) == (8.0, "text")
    with pytest.raises(nh.HostTypeError, match='Result 1 of the method "wrong"'):
        seen.wrong()
    with pytest.raises(nh.HostTypeError, match="Input 1"):
        seen.several("x")
    with pytest.raises(KeyError, match="own"):
        seen.fail()
    with pytest.raises(nh.HostError) as failed:
        host.define(Counter, "test.Counter")
    assert failed.value.identifier == "VANTIK:vcos:ClassExists"
    with pytest.raises(TypeError, match="int is not a class of this host"):
        host.wrap(1)


def test_instances_pass_through_the_host_as_themselves(host: nh.Host, through: Callable[[Any], Any]) -> None:
    host.define(Counter, "test.Counter")

    class Derived(Counter):
        pass

    for instance in (Counter(), Derived()):
        assert through(instance) is instance
        assert through({"A": instance})["A"] is instance
    connection = host.connection()
    came = through(connection)
    came.URL = "http://a.example/"
    assert connection.URL == "http://a.example/"
    with nh.Host() as other, pytest.raises(nh.HostError) as failed:
        other.define(Echo, "test.Echo")
        other.wrap(Echo()).echo(connection)
    assert failed.value.identifier == "VANTIK:vcos:ForeignObject"


def test_the_text_of_a_failure_keeps_credentials_back() -> None:
    with pytest.raises(nh.HostError) as failed:
        nh.fields({"Authorization: Bearer token": "x"})
    assert "token" in failed.value.arguments[0] and "token" not in str(failed.value)
