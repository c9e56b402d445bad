#!/usr/bin/env python3
"""A host written in Python with ctypes alone: it loads a module library,
creates the module's manager through its class factory, starts it, has it
show the notes of a code, and stops it again, checking on the way what the
module's contract promises (docs/host-contract.md).

    python3 python_host.py MODULE_LIBRARY

Prints one line per check that fails and exits 1 when any did, 2 when it
cannot start. The page goes where the notes scripts put pages:
VORN_OUTPUT_DIR when it is set.

The module runs its notes scripts in Python. Debian's python3 carries the
Python run time inside its executable rather than in libpython, and exports
its functions; the module's engine looks for a run time in the process
before it loads one, so it finds this interpreter, already running, and the
scripts run in it, beside this program's own code.
"""
import ctypes
import sys

HRESULT = ctypes.c_int32
S_OK = 0
S_FALSE = 1
CLASS_E_CLASSNOTAVAILABLE = -2147221231  # 0x80040111


class GUID(ctypes.Structure):
    _fields_ = [("Data1", ctypes.c_uint32), ("Data2", ctypes.c_uint16), ("Data3", ctypes.c_uint16),
                ("Data4", ctypes.c_uint8 * 8)]

    @classmethod
    def parse(cls, text):
        """A GUID of its braced text."""
        h = text.strip("{}").replace("-", "")
        return cls(int(h[0:8], 16), int(h[8:12], 16), int(h[12:16], 16),
                   (ctypes.c_uint8 * 8)(*bytes.fromhex(h[16:])))

    def __eq__(self, other):
        return bytes(self) == bytes(other)


CLSID_VORN_AUTOLOAD = GUID.parse("{16D4F613-1053-4553-8C29-FA9D53EB139C}")
CLSID_VORN_MANAGER = GUID.parse("{E04AD161-51BD-41D2-9F02-6441651D9A6C}")
IID_ICLASSFACTORY = GUID.parse("{00000001-0000-0000-C000-000000000046}")
IID_IQAVMODULE = GUID.parse("{4D8C33B3-1142-45F6-A9EA-B250FC903989}")
IID_IQAVVORN = GUID.parse("{11D43FAB-048A-474A-A1C7-F450A7112AB1}")

BSTR = ctypes.c_void_p  # a pointer to UTF-16 units, its length before them


class Interface:
    """An interface pointer of the module: slot n is the n-th function
    pointer of the table the object's first word points to."""

    def __init__(self, pointer):
        self.pointer = ctypes.c_void_p(pointer)

    def call(self, slot, restype, argtypes, *args):
        table = ctypes.cast(self.pointer, ctypes.POINTER(ctypes.POINTER(ctypes.c_void_p)))[0]
        function = ctypes.CFUNCTYPE(restype, ctypes.c_void_p, *argtypes)(table[slot])
        return function(self.pointer, *args)

    def query(self, iid):
        out = ctypes.c_void_p()
        hr = self.call(0, HRESULT, [ctypes.POINTER(GUID), ctypes.POINTER(ctypes.c_void_p)],
                       ctypes.byref(iid), ctypes.byref(out))
        return Interface(out.value) if hr == S_OK and out.value else None

    def release(self):
        self.call(2, ctypes.c_uint32, [])


class Runtime:
    """The shared run-time library of the contract, the one the module loaded."""

    def __init__(self):
        self.lib = ctypes.CDLL("libqavoleaut.so")
        self.lib.SysAllocStringLen.restype = BSTR
        self.lib.SysAllocStringLen.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
        self.lib.SysFreeString.argtypes = [BSTR]
        self.lib.SysStringLen.restype = ctypes.c_uint32
        self.lib.SysStringLen.argtypes = [BSTR]
        self.lib.GetErrorInfo.restype = HRESULT
        self.lib.GetErrorInfo.argtypes = [ctypes.c_uint32, ctypes.POINTER(ctypes.c_void_p)]

    def text(self, value):
        """A new BSTR of `value`; the caller frees it."""
        units = value.encode("utf-16-le")
        return self.lib.SysAllocStringLen(ctypes.create_string_buffer(units, len(units)), len(units) // 2)

    def take_text(self, bstr):
        """The text of a BSTR given back by a slot, freed."""
        if not bstr:
            return ""
        length = self.lib.SysStringLen(bstr)
        value = ctypes.string_at(bstr, length * 2).decode("utf-16-le")
        self.lib.SysFreeString(bstr)
        return value

    def take_error(self):
        """The description of the thread's error information, taken; "" when none."""
        info = ctypes.c_void_p()
        if self.lib.GetErrorInfo(0, ctypes.byref(info)) != S_OK or not info.value:
            return ""
        error = Interface(info.value)
        description = BSTR()
        error.call(5, HRESULT, [ctypes.POINTER(BSTR)], ctypes.byref(description))  # GetDescription
        error.release()
        return self.take_text(description.value)


failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("python_host: " + what, file=sys.stderr)


def main(argv):
    if len(argv) != 2:
        print("usage: python_host.py MODULE_LIBRARY", file=sys.stderr)
        return 2
    try:
        module = ctypes.CDLL(argv[1], mode=ctypes.RTLD_LOCAL)
    except OSError as e:
        print("python_host: cannot load the module {}: {}".format(argv[1], e), file=sys.stderr)
        return 2
    runtime = Runtime()
    module.GetModuleCLSIDs.restype = HRESULT
    module.GetModuleCLSIDs.argtypes = [ctypes.POINTER(GUID), ctypes.POINTER(ctypes.c_int32)]
    module.DllGetClassObject.restype = HRESULT
    module.DllGetClassObject.argtypes = [ctypes.POINTER(GUID), ctypes.POINTER(GUID), ctypes.POINTER(ctypes.c_void_p)]
    module.DllCanUnloadNow.restype = HRESULT

    ids = (GUID * 16)()
    count = ctypes.c_int32(0)
    check(module.GetModuleCLSIDs(ids, ctypes.byref(count)) == S_OK, "GetModuleCLSIDs fails")
    check(count.value == 2 and ids[0] == CLSID_VORN_AUTOLOAD and ids[1] == CLSID_VORN_MANAGER,
          "GetModuleCLSIDs does not list the autoloader, then the manager")

    factory_pointer = ctypes.c_void_p()
    if module.DllGetClassObject(ctypes.byref(CLSID_VORN_MANAGER), ctypes.byref(IID_ICLASSFACTORY),
                                ctypes.byref(factory_pointer)) != S_OK:
        check(False, "DllGetClassObject does not give the manager's class factory")
        return 1
    factory = Interface(factory_pointer.value)
    manager_pointer = ctypes.c_void_p()
    hr = factory.call(3, HRESULT, [ctypes.c_void_p, ctypes.POINTER(GUID), ctypes.POINTER(ctypes.c_void_p)],
                      None, ctypes.byref(IID_IQAVMODULE), ctypes.byref(manager_pointer))  # CreateInstance
    factory.release()
    if hr != S_OK or not manager_pointer.value:
        check(False, "the manager's class factory does not create an IQAVModule")
        return 1
    manager = Interface(manager_pointer.value)

    name = ctypes.create_string_buffer(256)
    check(manager.call(3, HRESULT, [ctypes.c_char_p], name) == S_OK and name.value,
          "getModuleName gives no name")  # getModuleName
    check(manager.call(5, HRESULT, [ctypes.c_void_p], None) == S_OK, "setServer(nil) fails")  # setServer

    vorn = manager.query(IID_IQAVVORN)
    check(vorn is not None, "the manager does not answer IQAVVorn")
    if vorn:
        code = runtime.text("0101")
        shown = vorn.call(3, HRESULT, [BSTR], code)  # showcode
        runtime.lib.SysFreeString(code)
        check(shown == S_OK, "showcode(\"0101\") failed: " + runtime.take_error())
        vorn.release()
    manager.release()
    check(module.DllCanUnloadNow() == S_OK, "DllCanUnloadNow does not answer S_OK once everything is released")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
