#!/usr/bin/env python3
"""A host written in Python with ctypes alone: it loads a module library,
creates the module's manager through its class factory, hands it a server
made of Python functions, checks what the module registers with it, has it
show the notes of a code, makes one call fail and reads the reason, and
stops it again (docs/host-contract.md).

    python3 python_host.py [--counting] MODULE_LIBRARY

Prints one line per check that fails and exits 1 when any did, 2 when it
cannot start. The page goes into a temporary folder of its own
(VORN_OUTPUT_DIR for the notes scripts), removed at the end.

When the shared run-time library is its counting test build (it then
exports QavOleAutLiveCount), the run also checks that the texts, arrays and
error objects alive at the end are those alive at the start: both sides
freed what they were given. --counting makes that build a requirement.

How the module finds Python. Debian's python3 is linked with the Python run
time inside its executable rather than with libpython3.x.so, and exports the
run time's functions (Py_IsInitialized, PyGILState_Ensure, ...) to every
library it loads. Before the module's engine loads a Python library, it
looks for those functions in the process (dlopen of the program itself); it
finds this interpreter, already running, and binds it: there is one
interpreter in the process, the notes scripts run in it beside this program,
and the engine never ends it. ctypes lets go of the interpreter's lock while
the module works and takes it again for every call back into this program,
so both sides take turns.
"""
import ctypes
import os
import sys
import tempfile

HRESULT = ctypes.c_int32
S_OK = 0
S_FALSE = 1
E_NOINTERFACE = -2147467262  # 0x80004002
E_NOTIMPL = -2147467263  # 0x80004001
VARIANT_FALSE = 0
BSTR = ctypes.c_void_p  # a pointer to UTF-16 units, their byte length before them
POINTER = ctypes.c_void_p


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


IID = {name: GUID.parse(text) for name, text in {
    "IUnknown": "{00000000-0000-0000-C000-000000000046}",
    "IClassFactory": "{00000001-0000-0000-C000-000000000046}",
    "IQAVModule": "{4D8C33B3-1142-45F6-A9EA-B250FC903989}",
    "IQAVVorn": "{11D43FAB-048A-474A-A1C7-F450A7112AB1}",
    "IQAVServer": "{90F3F42C-0F88-478D-A234-101D4F85F9CA}",
    "IQAVConfig": "{AA93DA50-5AC7-424E-9C16-24D8B5F35468}",
    "IQAVDBConfig": "{5107686D-1372-45D4-BCC5-63D7B70FFE7F}",
    "IQAVTableList": "{09B8EAA1-9027-4CEA-9B6D-9A8909D10EBF}",
    "IQAVAliasList": "{AA8D8F6B-4CAF-404D-A7F2-E892D0F802E1}",
    "IQAVServer2": "{364AB0D1-A24C-40B5-A735-3D8D0FD05503}",
    "IErrorReport": "{175A4DB2-E14E-42A5-9233-87D2EDBD47A4}",
    "IModuleRegistry": "{68A7125A-8B1E-4253-8865-1E1A3675BECF}",
    "IModuleList": "{C5478AF3-B0ED-404B-BDD0-FF0D670269C1}",
}.items()}
CLSID_VORN_AUTOLOAD = GUID.parse("{16D4F613-1053-4553-8C29-FA9D53EB139C}")
CLSID_VORN_MANAGER = GUID.parse("{E04AD161-51BD-41D2-9F02-6441651D9A6C}")

# What setServer hands over, in order (as the C host checks it).
EXPECTED_JOURNAL = [
    "delete Пояснения SQLITE_ENCRYPT",
    "write Пояснения sqlite.file",
    "write Пояснения readonly Да",
    "alias Пояснения",
    'table Пояснения vorn_text "Пояснения. Текст"',
    "fields vorn_text ID/3/0 S/1/2 G/1/2 P/1/2 CODE/1/6 NAME/1/255 TEXT/16/1",
    "indexes vorn_text ID/ID/3 CODE/CODE/8 TEXT/TEXT/72",
    'table Пояснения vorn_images "Пояснения. Картинки"',
    "fields vorn_images ID/3/0 CODE/1/255 PICTURE/15/1",
    "indexes vorn_images ID/ID/3 CODE/CODE/8",
    "action CLOSETABLES",
    "action STOPSERVER",
    "action CREATETABLES",
    "info VornTNVED",
    "listed VornTNVED",
    "action SERVERSTARTED",
]


class Runtime:
    """The shared run-time library of the contract, the one the module loaded."""

    def __init__(self):
        self.lib = ctypes.CDLL("libqavoleaut.so.1")
        self.lib.SysAllocStringLen.restype = BSTR
        self.lib.SysAllocStringLen.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
        self.lib.SysFreeString.argtypes = [BSTR]
        self.lib.SysStringLen.restype = ctypes.c_uint32
        self.lib.SysStringLen.argtypes = [BSTR]
        self.lib.GetErrorInfo.restype = HRESULT
        self.lib.GetErrorInfo.argtypes = [ctypes.c_uint32, ctypes.POINTER(ctypes.c_void_p)]
        self.counting = hasattr(self.lib, "QavOleAutLiveCount")
        if self.counting:
            self.lib.QavOleAutLiveCount.restype = ctypes.c_int64
            self.lib.QavOleAutLiveCount.argtypes = [ctypes.c_int]

    def live(self):
        """How many texts, arrays and error objects are alive, in the counting build."""
        return {kind: self.lib.QavOleAutLiveCount(number)
                for number, kind in enumerate(["texts", "arrays", "error objects"])}

    def text(self, value):
        """A new BSTR of `value`; whoever receives it frees it."""
        units = value.encode("utf-16-le")
        return self.lib.SysAllocStringLen(ctypes.create_string_buffer(units, len(units)), len(units) // 2)

    def read(self, bstr):
        """The text of a borrowed BSTR; nil is the empty text."""
        return ctypes.string_at(bstr, self.lib.SysStringLen(bstr) * 2).decode("utf-16-le") if bstr else ""

    def take(self, bstr):
        """The text of a BSTR given back by a slot, freed."""
        value = self.read(bstr)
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
        return self.take(description.value)


class Interface:
    """An interface pointer of the module: slot n is the n-th function
    pointer of the table the object's first word points to."""

    def __init__(self, pointer):
        self.pointer = ctypes.c_void_p(pointer)

    def call(self, slot, restype, argtypes, *args):
        table = ctypes.cast(self.pointer, ctypes.POINTER(ctypes.POINTER(ctypes.c_void_p)))[0]
        function = ctypes.CFUNCTYPE(restype, ctypes.c_void_p, *argtypes)(table[slot])
        return function(self.pointer, *args)

    def query(self, name):
        out = ctypes.c_void_p()
        hr = self.call(0, HRESULT, [ctypes.POINTER(GUID), ctypes.POINTER(ctypes.c_void_p)],
                       ctypes.byref(IID[name]), ctypes.byref(out))
        return Interface(out.value) if hr == S_OK and out.value else None

    def add_ref(self):
        self.call(1, ctypes.c_uint32, [])

    def release(self):
        self.call(2, ctypes.c_uint32, [])


class Facet:
    """One interface of a Python object as the module sees it: a word that
    points to a table of C functions, each taking that word's address first."""

    def __init__(self, owner, slots):
        unknown = [
            (HRESULT, [ctypes.c_void_p, ctypes.POINTER(GUID), ctypes.POINTER(ctypes.c_void_p)],
             lambda this, iid, obj: owner.query_interface(iid.contents, obj)),
            (ctypes.c_uint32, [ctypes.c_void_p], lambda this: owner.add_ref()),
            (ctypes.c_uint32, [ctypes.c_void_p], lambda this: owner.release()),
        ]
        self.functions = [ctypes.CFUNCTYPE(restype, *argtypes)(function)
                          for restype, argtypes, function in unknown + [
                              (restype, [ctypes.c_void_p] + argtypes, function) for restype, argtypes, function in slots]]
        self.table = (ctypes.c_void_p * len(self.functions))(
            *[ctypes.cast(f, ctypes.c_void_p).value for f in self.functions])
        self.word = ctypes.c_void_p(ctypes.addressof(self.table))
        self.address = ctypes.addressof(self.word)


class HostServer:
    """The host's server: the interfaces the module asks of it, and a journal
    of what the module hands over."""

    def __init__(self, runtime):
        self.rt = runtime
        self.count = 1
        self.journal = []
        self.reported = []
        self.actions = []  # (name, Interface)
        self.infos = []
        self.listed = []
        self.alias = None
        self.settings = {}
        self.db_settings = {}
        rt = runtime
        text = lambda value: rt.text(value) if value else None
        b, i32, hr = BSTR, ctypes.c_int32, HRESULT
        self.facets = {
            "IQAVServer": Facet(self, [
                (b, [], lambda this: text(".")),  # GetAppFolder
                (b, [], lambda this: text("python_host")),  # GetAppTitle
                (i32, [], lambda this: 0),  # GetModuleCount
                (POINTER, [i32], lambda this, index: None),  # GetModule
                (POINTER, [GUID], lambda this, clsid: None),  # FindModule
                (POINTER, [GUID], lambda this, clsid: None),  # LoadModule: this host loads none on request
                (hr, [GUID], lambda this, clsid: S_FALSE),  # UnloadModule
                (hr, [b, POINTER], lambda this, name, p: self.fire(rt.read(name), p)),  # FireAction
                (i32, [b], lambda this, name: sum(1 for n, _ in self.actions if n == rt.read(name))),
                (hr, [b, POINTER], lambda this, name, action: self.unregister_action(rt.read(name), action)),
                (hr, [b, POINTER], lambda this, name, action: self.register_action(rt.read(name), action)),
            ]),
            "IQAVConfig": Facet(self, [
                (b, [b, b, b], lambda this, s, k, d: text(self.settings.get((rt.read(s), rt.read(k)), rt.read(d)))),
                (hr, [b, b, b], lambda this, s, k, v: self.settings.__setitem__((rt.read(s), rt.read(k)),
                                                                                rt.read(v)) or S_OK),
                (hr, [b, b], lambda this, s, k: S_OK if self.settings.pop((rt.read(s), rt.read(k)), None)
                 is not None else S_FALSE),
            ]),
            "IQAVDBConfig": Facet(self, [
                (i32, [], lambda this: len(self.db_sections())),  # Get_SectionCount
                (b, [i32], lambda this, index: text(self.db_sections()[index])
                 if 0 <= index < len(self.db_sections()) else None),  # Get_SectionName
                (ctypes.c_int16, [b], lambda this, s: -1 if rt.read(s) in self.db_sections() else 0),
                (ctypes.c_int16, [b, b], lambda this, s, k: -1 if (rt.read(s), rt.read(k)) in self.db_settings else 0),
                (hr, [b, b], lambda this, s, k: self.db_delete(rt.read(s), rt.read(k))),  # DeleteValue
                (hr, [b], lambda this, s: self.db_erase(rt.read(s))),  # EraseSection
                (b, [b, b], lambda this, s, k: text(self.db_settings.get((rt.read(s), rt.read(k)), ""))),
                (hr, [b, b, b], lambda this, s, k, v: self.db_write(rt.read(s), rt.read(k), rt.read(v))),
            ]),
            "IQAVTableList": Facet(self, [(i32, [b, POINTER], lambda this, db, ds: self.register_table(rt.read(db), ds))]),
            "IQAVAliasList": Facet(self, [(i32, [POINTER], lambda this, alias: self.register_alias(alias))]),
            "IQAVServer2": Facet(self, [
                (ctypes.c_int16, [ctypes.POINTER(GUID)], lambda this, clsid: VARIANT_FALSE),  # no server objects here
                (POINTER, [ctypes.POINTER(GUID)], lambda this, clsid: None),
            ]),
            "IErrorReport": Facet(self, [
                (hr, [b], lambda this, m: self.print_report("message", rt.read(m))),
                (hr, [b], lambda this, m: self.print_report("warning", rt.read(m))),
                (hr, [b], lambda this, m: self.reported.append(rt.read(m)) or self.print_report("error", rt.read(m))),
            ]),
            "IModuleRegistry": Facet(self, [
                (hr, [POINTER], lambda this, info: self.keep(self.infos, "info", info)),
                (hr, [POINTER], lambda this, info: self.drop(self.infos, info)),
                (i32, [], lambda this: len(self.infos)),
                (POINTER, [i32], lambda this, index: self.hand_out(self.infos, index)),
            ]),
            "IModuleList": Facet(self, [
                (hr, [POINTER], lambda this, info: self.keep(self.listed, "listed", info)),
                (hr, [POINTER], lambda this, item: self.drop(self.listed, item)),
                (hr, [b, ctypes.POINTER(ctypes.c_void_p)], lambda this, id, out: self.find(rt.read(id), out)),
                # This host lists its modules itself and hands out no enumerator.
                (hr, [ctypes.POINTER(ctypes.c_void_p)], lambda this, out: self.no_enumerator(out)),
            ]),
        }

    # IUnknown of every facet: one object, one count.
    def query_interface(self, iid, obj):
        for name, facet in self.facets.items():
            if iid == IID[name] or (name == "IQAVServer" and iid == IID["IUnknown"]):
                obj[0] = facet.address
                self.count += 1
                return S_OK
        obj[0] = None
        return E_NOINTERFACE

    def add_ref(self):
        self.count += 1
        return self.count

    def release(self):
        self.count -= 1
        return self.count

    def interface(self):
        return self.facets["IQAVServer"].address

    # The server's work.
    def fire(self, name, p):
        result = S_OK
        for action_name, action in list(self.actions):
            if action_name == name:
                hr = action.call(3, HRESULT, [ctypes.c_void_p], p)  # DoAction
                if hr < 0:
                    result = hr
        return result

    def register_action(self, name, pointer):
        action = Interface(pointer)
        action.add_ref()
        self.actions.append((name, action))
        self.journal.append("action " + name)
        return S_OK

    def unregister_action(self, name, pointer):
        for i, (action_name, action) in enumerate(self.actions):
            if action_name == name and action.pointer.value == pointer:
                del self.actions[i]
                action.release()
                return S_OK
        return S_FALSE

    def db_sections(self):
        return list(dict.fromkeys(section for section, _ in self.db_settings))

    def db_delete(self, section, key):
        self.journal.append("delete {} {}".format(section, key))
        return S_OK if self.db_settings.pop((section, key), None) is not None else S_FALSE

    def db_erase(self, section):
        keys = [k for k in self.db_settings if k[0] == section]
        for k in keys:
            del self.db_settings[k]
        return S_OK if keys else S_FALSE

    def db_write(self, section, key, value):
        self.db_settings[(section, key)] = value
        # The database file's path depends on where the module lies.
        self.journal.append("write {} {}".format(section, key) if key == "sqlite.file"
                            else "write {} {} {}".format(section, key, value))
        return S_OK

    def register_table(self, database, pointer):
        dataset = Interface(pointer)
        string = lambda obj, slot: self.rt.take(obj.call(slot, BSTR, []))
        number = lambda obj, slot: obj.call(slot, ctypes.c_int32, [])
        table = string(dataset, 5)  # Get_tablename
        self.journal.append('table {} {} "{}"'.format(database, table, string(dataset, 3)))  # Get_FullName
        fields = []
        for i in range(number(dataset, 7)):  # Get_FieldCount
            field = Interface(dataset.call(8, ctypes.c_void_p, [ctypes.c_int32], i))  # Get_Field
            fields.append("{}/{}/{}".format(string(field, 3), number(field, 4), number(field, 5)))
            field.release()
        indexes = []
        for i in range(number(dataset, 9)):  # Get_IndexCount
            index = Interface(dataset.call(10, ctypes.c_void_p, [ctypes.c_int32], i))  # Get_Index
            indexes.append("{}/{}/{}".format(string(index, 3), string(index, 4), number(index, 5)))
            index.release()
        self.journal.append(" ".join(["fields", table] + fields))
        self.journal.append(" ".join(["indexes", table] + indexes))
        return 0

    def register_alias(self, pointer):
        alias = Interface(pointer)
        alias.add_ref()
        self.alias = alias
        self.journal.append("alias " + self.rt.take(alias.call(3, BSTR, [])))  # Get_Name
        return 0

    def print_report(self, kind, message):
        print("python_host: the module's {}: {}".format(kind, message), file=sys.stderr)
        return S_OK

    def keep(self, kept, what, pointer):
        info = Interface(pointer)
        info.add_ref()
        kept.append(info)
        self.journal.append("{} {}".format(what, self.rt.take(info.call(3, BSTR, []))))  # GetId
        return S_OK

    def drop(self, kept, pointer):
        for i, info in enumerate(kept):
            if info.pointer.value == pointer:
                del kept[i]
                info.release()
                return S_OK
        return S_FALSE

    def hand_out(self, kept, index):
        if not 0 <= index < len(kept):
            return None
        kept[index].add_ref()
        return kept[index].pointer.value

    def find(self, wanted, out):
        for info in self.listed:
            if self.rt.take(info.call(3, BSTR, [])) == wanted:
                info.add_ref()
                out[0] = info.pointer.value
                return S_OK
        out[0] = None
        return S_FALSE

    def no_enumerator(self, out):
        out[0] = None
        return E_NOTIMPL

    def shutdown(self):
        """Releases what the module handed over, the module's objects first."""
        for _, action in self.actions:
            action.release()
        for info in self.infos + self.listed:
            info.release()
        if self.alias:
            self.alias.release()
        self.actions, self.infos, self.listed, self.alias = [], [], [], None


failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("python_host: " + what, file=sys.stderr)


def run(module, runtime, pages):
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
    if module.DllGetClassObject(ctypes.byref(CLSID_VORN_MANAGER), ctypes.byref(IID["IClassFactory"]),
                                ctypes.byref(factory_pointer)) != S_OK:
        check(False, "DllGetClassObject does not give the manager's class factory")
        return
    factory = Interface(factory_pointer.value)
    manager_pointer = ctypes.c_void_p()
    hr = factory.call(3, HRESULT, [ctypes.c_void_p, ctypes.POINTER(GUID), ctypes.POINTER(ctypes.c_void_p)],
                      None, ctypes.byref(IID["IQAVModule"]), ctypes.byref(manager_pointer))  # CreateInstance
    factory.release()
    if hr != S_OK or not manager_pointer.value:
        check(False, "the manager's class factory does not create an IQAVModule")
        return
    manager = Interface(manager_pointer.value)
    server = HostServer(runtime)

    name = ctypes.create_string_buffer(256)
    check(manager.call(3, HRESULT, [ctypes.c_char_p], name) == S_OK and name.value.decode("cp1251") == "Ворнель",
          "getModuleName does not give the module's name in windows-1251")  # getModuleName
    hr = manager.call(5, HRESULT, [ctypes.c_void_p], server.interface())  # setServer
    check(hr == S_OK, "setServer fails: " + (runtime.take_error() if hr != S_OK else ""))
    check(server.journal == EXPECTED_JOURNAL,
          "setServer hands over\n  {}\nnot\n  {}".format("\n  ".join(server.journal), "\n  ".join(EXPECTED_JOURNAL)))

    for action_name, _ in list(server.actions):
        fired = server.fire(action_name, None)
        check(fired == S_OK, "the action {} fails: {}".format(action_name, runtime.take_error() if fired != S_OK else ""))
    check(not server.reported, "the module reported errors: " + "; ".join(server.reported))

    vorn = manager.query("IQAVVorn")
    check(vorn is not None, "the manager does not answer IQAVVorn")
    if vorn:
        code = runtime.text("0101")
        shown = vorn.call(3, HRESULT, [BSTR], code)  # showcode
        runtime.lib.SysFreeString(code)
        check(shown == S_OK, "showcode(\"0101\") failed: " + (runtime.take_error() if shown != S_OK else ""))
        check(os.path.exists(os.path.join(pages, "tnved-0101.html")), "showcode(\"0101\") made no page")
        vorn.release()

    check_failure_reason(server, runtime)
    server.shutdown()
    manager.release()
    check(module.DllCanUnloadNow() == S_OK, "DllCanUnloadNow does not answer S_OK once everything is released")


def check_failure_reason(server, runtime):
    """A call that fails answers a failure code and leaves its reason as the
    thread's error information: here a server GUID that is no GUID."""
    if not server.alias:
        check(False, "the module registered no alias")
        return
    bad = runtime.text("no GUID")
    hr = server.alias.call(8, HRESULT, [BSTR], bad)  # Set_ServerGUID
    runtime.lib.SysFreeString(bad)
    why = runtime.take_error()
    check(hr < 0 and "'no GUID' is not a valid GUID value" in why,
          "a malformed server GUID fails without its reason as error information ({:#010x}, \"{}\")"
          .format(hr & 0xFFFFFFFF, why))


def main(argv):
    counting = argv[1:2] == ["--counting"]
    arguments = argv[2:] if counting else argv[1:]
    if len(arguments) != 1:
        print("usage: python_host.py [--counting] MODULE_LIBRARY", file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="python_host.") as pages:
        os.environ["VORN_OUTPUT_DIR"] = pages
        try:
            module = ctypes.CDLL(arguments[0], mode=ctypes.RTLD_LOCAL)
        except OSError as e:
            print("python_host: cannot load the module {}: {}".format(arguments[0], e), file=sys.stderr)
            return 2
        runtime = Runtime()
        if counting and not runtime.counting:
            print("python_host: the shared run-time library is not its counting build", file=sys.stderr)
            return 2
        before = runtime.live() if runtime.counting else None
        run(module, runtime, pages)
        if before is not None:
            after = runtime.live()
            check(after == before, "left alive: " + ", ".join(
                "{} {}".format(after[kind] - before[kind], kind) for kind in after if after[kind] != before[kind]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
