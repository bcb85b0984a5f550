#!/usr/bin/env python3
"""Runs the setuppack binary as a user would: exit statuses, messages on
standard error, outputs that appear only when complete, list --json, and a
build -> verify -> extract round trip. Usage: cli_test.py PATH-TO-SETUPPACK"""
import hashlib
import json
import os
import pty
import random
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

TOOL = None
MARKER = bytes([0x77, 0x77, 0x67, 0x54, 0x29, 0x48])


def run(*args):
    p = subprocess.run([TOOL, *args], capture_output=True)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def make_pe(ms, ls, body=20000, seed=1):
    """A PE32 image whose .rsrc section holds one RT_VERSION resource."""
    rnd = random.Random(seed)
    rs = bytearray(0x200)
    # root -> type 16 -> name 1 -> language 0x409 -> data entry -> VS_VERSIONINFO
    struct.pack_into("<HH", rs, 12, 0, 1)
    struct.pack_into("<II", rs, 16, 16, 0x80000000 | 24)
    struct.pack_into("<HH", rs, 24 + 12, 0, 1)
    struct.pack_into("<II", rs, 24 + 16, 1, 0x80000000 | 48)
    struct.pack_into("<HH", rs, 48 + 12, 0, 1)
    struct.pack_into("<II", rs, 48 + 16, 0x409, 72)
    key = "VS_VERSION_INFO\0".encode("utf-16-le")
    value = (6 + len(key) + 3) & ~3
    block = 88
    struct.pack_into("<II", rs, 72, 0x1000 + block, value + 52)
    struct.pack_into("<HHH", rs, block, value + 52, 52, 0)
    rs[block + 6:block + 6 + len(key)] = key
    struct.pack_into("<5I", rs, block + value, 0xFEEF04BD, 0x10000, ms, ls, ms)
    pe = bytearray(0x200)
    pe[0:2] = b"MZ"
    struct.pack_into("<I", pe, 0x3C, 0x40)
    pe[0x40:0x44] = b"PE\0\0"
    struct.pack_into("<HH12xHH", pe, 0x44, 0x14C, 1, 224, 0x2102)
    opt = 0x58
    struct.pack_into("<H", pe, opt, 0x10B)
    struct.pack_into("<I", pe, opt + 92, 16)
    struct.pack_into("<II", pe, opt + 96 + 16, 0x1000, block + value + 52)
    sec = opt + 224
    pe[sec:sec + 8] = b".rsrc\0\0\0"
    struct.pack_into("<IIII", pe, sec + 8, 0x200, 0x1000, 0x200, 0x200)
    return bytes(pe) + bytes(rs) + bytes(rnd.randrange(256) for _ in range(body))


def make_uninstaller(locators=1):
    """The uninstaller: a PE file with the empty locator blocks that the installation fills in."""
    return make_pe(0x10004, 0x10026, body=3000, seed=5) + (MARKER + bytes(26)) * locators


def make_stub(size=6000, marker_at=2001):
    rnd = random.Random(3)
    b = bytearray(rnd.randrange(0x70) for _ in range(size))  # no 0x77 bytes, so no stray marker
    b[0:2] = b"MZ"
    b[marker_at:marker_at + 6] = MARKER
    b[marker_at + 6:marker_at + 32] = bytes(26)
    return bytes(b)


def make_bmp(width=6, height=4, seed=4):
    """An 8-bit bottom-up bitmap with a full colour table: a logo the setup program draws."""
    rnd = random.Random(seed)
    stride = (width + 3) & ~3
    bits = bytes(rnd.randrange(256) for _ in range(stride * height))
    table = bytes(rnd.randrange(256) for _ in range(1024))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(bits), 0, 0, 0, 0)
    head = b"BM" + struct.pack("<IHHI", 14 + 40 + 1024 + len(bits), 0, 0, 14 + 40 + 1024)
    return head + info + table + bits


class Cli(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        p = self.path(name)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())
        return p

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def leftovers(self, directory="."):
        return sorted(n for n in os.listdir(self.path(directory)) if ".tmp-" in n)

    # -- usage -------------------------------------------------------------
    def test_usage_mistakes_exit_64_with_the_usage(self):
        self.write("x", "x")
        for args in [(), ("frobnicate",), ("build", "m"), ("build", "m", "-o"), ("list",),
                     ("list", "a", "b"), ("pack-stream", "x", "y", "--level", "13"),
                     ("pack-stream", "x", "y", "--level=0"), ("verify", "x", "--hash"),
                     ("pack-stream", "x", "y", "--level", "9", "--level", "9")]:
            code, out, err = run(*args)
            self.assertEqual(code, 64, args)
            self.assertIn("usage:", err, args)
        code, out, err = run("--help")
        self.assertEqual((code, err), (0, ""))
        self.assertIn("setuppack build MANIFEST -o OUT", out)

    def test_help_and_version(self):
        for args in [("--help",), ("-h",), ("help",)]:
            code, out, err = run(*args)
            self.assertEqual((code, err), (0, ""), args)
            self.assertIn("setuppack build MANIFEST -o OUT", out)
        for command, text in [("build", "--strict"), ("list", "--hash"), ("extract", "NAME..."),
                              ("verify", "--strict"), ("pack-stream", "--level N"), ("unpack-stream", "decoder's result")]:
            for args in [(command, "--help"), (command, "x", "-h"), ("help", command)]:
                code, out, err = run(*args)
                self.assertEqual((code, err), (0, ""), args)
                self.assertTrue(out.startswith("usage: setuppack " + command + " "), (args, out))
                self.assertIn(text, out, args)
        code, out, err = run("extract", "a", "b", "--", "--help")  # after "--" it is a name
        self.assertEqual(code, 66, err)
        code, out, err = run("--version")
        self.assertEqual((code, err), (0, ""))
        self.assertRegex(out, r"^setuppack \d+\.\d+ \(libdeflate [0-9.]+\)\n$")

    def test_warnings_and_strict(self):
        m = self.manifest()
        text = open(m).read().replace("version 1.4.1.38", "version 1.0.0.0")
        text = text.replace("entry npu32.exe\n  source files/npu32.exe\n  flags versioned\n", "")
        self.write("demo.manifest", text)
        code, out, err = run("build", m, "-o", self.path("setup.exe"))
        self.assertEqual(code, 0, err)
        self.assertIn("demo.manifest:3: warning: version 1.0.0.0: the welcome page will show version \"1.4294967294\"", err)
        self.assertIn("demo.manifest: warning: no 'npu32.exe' entry", err)
        self.assertIn("the welcome page shows version 1.4294967294; 2 warnings above", out)
        code, out, err = run("verify", self.path("setup.exe"))
        self.assertEqual(code, 0, err)
        self.assertIn("sound", out)
        self.assertEqual(err.count(": warning: "), 2, err)
        code, out, err = run("verify", self.path("setup.exe"), "--strict")
        self.assertEqual(code, 65)
        self.assertIn("2 warnings, which --strict makes errors", err)
        code, out, err = run("build", m, "-o", self.path("strict.exe"), "--strict")
        self.assertEqual(code, 65)
        self.assertFalse(os.path.exists(self.path("strict.exe")))
        self.assertEqual(self.leftovers(), [])

    def test_list_json_flag_names_and_hashes(self):
        m = self.manifest()
        setup = self.path("setup.exe")
        self.assertEqual(run("build", m, "-o", setup)[0], 0)
        code, out, err = run("list", setup, "--json")
        self.assertEqual((code, err), (0, ""))
        j = json.loads(out)
        self.assertEqual([e["flagNames"] for e in j["entries"]],
                         [["shared", "versioned"], ["versioned"], [], ["support"], ["versioned"]])
        self.assertNotIn("sha256", j["entries"][0])
        self.assertEqual((j["signature"], j["header"]["welcomeVersion"]), (None, "1.02"))
        code, out, err = run("list", setup, "--json", "--hash")
        self.assertEqual((code, err), (0, ""))
        sources = ["kdrs32.dll", "npkdr32.dll", "read me.txt", "logo.bmp", "npu32.exe"]
        self.assertEqual([e["sha256"] for e in json.loads(out)["entries"]],
                         [hashlib.sha256(self.read("files/" + n)).hexdigest() for n in sources])
        code, out, err = run("list", setup, "--hash")
        self.assertEqual((code, err), (0, ""))
        self.assertIn(hashlib.sha256(self.read("files/logo.bmp")).hexdigest() + "  logo.bmp", out)

    def test_progress_only_on_a_terminal(self):
        self.write("big.bin", random.Random(8).randbytes(3 << 20))
        self.assertEqual(run("pack-stream", self.path("big.bin"), self.path("big.packed"), "--level", "1")[0], 0)
        code, out, err = run("unpack-stream", self.path("big.packed"), self.path("quiet.bin"))
        self.assertEqual((code, err), (0, ""), "quiet when standard error is not a terminal")
        m = self.manifest("entry big.bin\n  source big.bin\n")
        setup = self.path("setup.exe")
        code, _, err = run("build", m, "-o", setup, "--level", "1")
        self.assertEqual((code, err), (0, ""))
        code, _, err = run("verify", setup)
        self.assertEqual((code, err), (0, ""))
        # On a terminal: a line that is redrawn, with the bytes within the large entry.
        master, slave = pty.openpty()
        p = subprocess.Popen([TOOL, "verify", setup], stdout=subprocess.DEVNULL, stderr=slave)
        os.close(slave)
        shown = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        os.close(master)
        self.assertEqual(p.wait(), 0)
        self.assertIn(b"\rverify", shown.replace(b"\x1b[K", b""))
        self.assertIn(b"big.bin", shown)
        self.assertTrue(shown.endswith(b"\r\x1b[K"), shown[-40:])

    # -- single streams ----------------------------------------------------
    def test_pack_and_unpack_stream_round_trip(self):
        rnd = random.Random(5)
        inputs = {
            "empty": b"",
            "one": b"Z",
            "random": bytes(rnd.randrange(256) for _ in range(100000)),
            "text": b"".join(rnd.choice([b"setup ", b"plug-in ", b"stream\n"]) for _ in range(20000)),
            "pe": make_pe(0x10004, 0x10026, body=50000),
        }
        for name, data in inputs.items():
            for level in ("1", "12"):
                src = self.write(name, data)
                code, _, err = run("pack-stream", src, self.path(name + ".pk"), "--level", level)
                self.assertEqual(code, 0, err)
                code, _, err = run("unpack-stream", self.path(name + ".pk"), self.path(name + ".out"))
                self.assertEqual(code, 0, err)
                self.assertEqual(self.read(name + ".out"), data, name)
        self.assertEqual(self.leftovers(), [])

    def test_unpack_stream_exit_status_is_the_decoder_result(self):
        # 0x0F 03 00 'abc': a stored last block; type 1 is invalid (2); a
        # dynamic block with HLIT 30 has too many codes (1); a stored block
        # cut short must fail too.
        hlit30 = (14 | 30 << 4).to_bytes(3, "little")
        cases = [(bytes([0x0F, 3, 0]) + b"abc", 0), (bytes([0x09]), 2), (hlit30, 1)]
        for data, want in cases:
            self.write("s.pk", data)
            code, _, err = run("unpack-stream", self.path("s.pk"), self.path("s.out"))
            self.assertEqual(code, want, data)
            self.assertEqual(os.path.exists(self.path("s.out")), want == 0)
            if want:
                self.assertIn("s.pk", err)
            else:
                self.assertEqual(self.read("s.out"), b"abc")
                os.remove(self.path("s.out"))
        self.write("cut.pk", bytes([0x0F, 3, 0]) + b"a")
        code, _, err = run("unpack-stream", self.path("cut.pk"), self.path("cut.out"))
        self.assertIn(code, (1, 2, 3), err)
        self.assertFalse(os.path.exists(self.path("cut.out")))
        self.assertEqual(self.leftovers(), [])

    def test_input_and_output_errors(self):
        code, _, err = run("pack-stream", self.path("missing"), self.path("o"))
        self.assertEqual(code, 66)
        self.assertIn(self.path("missing"), err)
        src = self.write("in", b"data")
        code, _, err = run("pack-stream", src, self.path("no/such/dir/o"))
        self.assertEqual(code, 73)
        self.assertIn("no/such/dir/o", err)
        code, _, err = run("list", src)
        self.assertEqual(code, 65)
        self.assertIn("not a setup file", err)

    # -- setup files -------------------------------------------------------
    def manifest(self, extra_entry=""):
        self.write("stub/setup.exe", make_stub())
        self.write("files/kdrs32.dll", make_pe(0x20001, 0x30009, seed=2))
        self.write("files/npkdr32.dll", make_pe(0x10004, 0x10026, body=60000, seed=3))
        self.write("files/read me.txt", "the read-me file\n" * 3000)
        self.write("files/logo.bmp", make_bmp(178, 30))
        self.write("files/npu32.exe", make_uninstaller())
        text = ("# demo\nstub stub/setup.exe\nversion 1.4.1.38\nlanguage 0x0409\n"

                "entry kdrs32.dll\n  source files/kdrs32.dll\n  flags shared|versioned\n"
                "entry npkdr32.dll\n  source files/npkdr32.dll\n  flags versioned\n"
                "entry docs\\read me.txt\n  source files/read me.txt\n"
                "entry logo.bmp\n  source files/logo.bmp\n  flags support\n" + extra_entry +
                "entry npu32.exe\n  source files/npu32.exe\n  flags versioned\n")
        return self.write("demo.manifest", text)

    def test_build_verify_list_extract(self):
        m = self.manifest()
        code, out, err = run("build", m, "-o", self.path("out/setup.exe"))
        self.assertEqual(code, 73, "the output directory does not exist")
        os.mkdir(self.path("out"))
        code, out, err = run("build", m, "-o", self.path("out/setup.exe"), "--level", "9")
        self.assertEqual(code, 0, err)
        self.assertEqual(self.leftovers("out"), [])
        setup = self.path("out/setup.exe")

        code, out, err = run("verify", setup)
        self.assertEqual((code, err), (0, ""))
        self.assertIn("sound", out)

        code, out, err = run("list", setup)
        self.assertEqual(code, 0, err)
        for text in ("EntryCount 5", "Version 1.4.1.38", "0x0016", "2.1.3.9", "docs\\read me.txt"):
            self.assertIn(text, out)

        code, out, err = run("list", setup, "--json")
        self.assertEqual(code, 0, err)
        j = json.loads(out)
        data = self.read("out/setup.exe")
        h = j["header"]
        self.assertEqual(data[j["markerOffset"]:j["markerOffset"] + 6], MARKER)
        self.assertEqual(h["entryCount"], 5)
        self.assertEqual(h["directoryOffset"], len(make_stub()))
        self.assertEqual(h["dataOffset"], h["directoryOffset"] + h["directorySize"])
        self.assertEqual((h["versionMS"], h["versionLS"], h["languageId"]), (0x10004, 0x10026, 0x409))
        names = [e["name"] for e in j["entries"]]
        self.assertEqual(names, ["kdrs32.dll", "npkdr32.dll", "docs\\read me.txt", "logo.bmp", "npu32.exe"])
        records = sum(e["recordLength"] for e in j["entries"])
        self.assertEqual(h["directorySize"], records + 200)
        at = h["dataOffset"]
        for e in j["entries"]:
            versioned = e["flags"] & 0x16 != 0
            # the fields and the 8-byte integrity extension
            self.assertEqual(e["recordLength"], (28 if versioned else 20) + len(e["name"]) + 8)
            self.assertEqual(e["crc32"], zlib.crc32(data[e["dataOffset"]:e["dataOffset"] + e["packedSize"]]))
            self.assertEqual(e["dataOffset"], at)
            at += e["packedSize"]
            self.assertEqual(e["fileVersion"] is not None, versioned)
        self.assertEqual(at, len(data))
        self.assertEqual(j["entries"][1]["fileVersion"], "1.4.1.38")
        self.assertEqual(j["entries"][2]["sizeKB"], (len(self.read("files/read me.txt")) + 1023) // 1024)
        self.assertEqual(j["problems"], [])

        code, _, err = run("extract", setup, self.path("x"))
        self.assertEqual(code, 0, err)
        for name, source in [("kdrs32.dll", "kdrs32.dll"), ("npkdr32.dll", "npkdr32.dll"),
                             ("docs/read me.txt", "read me.txt"), ("logo.bmp", "logo.bmp"),
                             ("npu32.exe", "npu32.exe")]:
            self.assertEqual(self.read("x/" + name), self.read("files/" + source), name)
        code, _, err = run("extract", setup, self.path("y"), "docs\\READ ME.txt")
        self.assertEqual(code, 0, err)
        self.assertEqual(sorted(os.listdir(self.path("y"))), ["docs"])
        code, _, err = run("extract", setup, self.path("z"), "nothing.dll")
        self.assertEqual(code, 65)
        self.assertIn("nothing.dll", err)
        self.assertFalse(os.path.exists(self.path("z/kdrs32.dll")))

    def test_verify_reports_a_damaged_file(self):
        m = self.manifest()
        self.assertEqual(run("build", m, "-o", self.path("setup.exe"))[0], 0)
        code, out, _ = run("list", self.path("setup.exe"), "--json")
        j = json.loads(out)
        data = bytearray(self.read("setup.exe"))
        data[j["entries"][2]["dataOffset"]] &= 0xF8  # block type 0
        self.write("bad.exe", bytes(data))
        code, out, err = run("verify", self.path("bad.exe"))
        self.assertEqual(code, 65)
        self.assertIn("bad.exe", err)
        self.assertIn("docs\\read me.txt", err)
        self.assertIn("result 2", err)
        code, _, err = run("extract", self.path("bad.exe"), self.path("x"))
        self.assertEqual(code, 65)
        self.assertFalse(os.path.exists(self.path("x/docs/read me.txt")))
        self.assertTrue(os.path.exists(self.path("x/logo.bmp")))
        self.assertEqual(self.leftovers("x"), [])

    # -- integrity values --------------------------------------------------
    def build_with_values(self):
        m = self.manifest()
        code, _, err = run("build", m, "-o", self.path("setup.exe"))
        self.assertEqual(code, 0, err)
        code, out, err = run("list", self.path("setup.exe"), "--json")
        self.assertEqual(code, 0, err)
        return bytearray(self.read("setup.exe")), json.loads(out)

    @staticmethod
    def strip_values(data, j):
        """The same file as a build before the integrity values wrote it."""
        h = j["header"]
        d = h["directoryOffset"]
        records = bytearray()
        at = d
        for e in j["entries"]:
            length = e["recordLength"]
            records += data[at:at + length - 8]
            struct.pack_into("<H", records, len(records) - (length - 8), length - 8)
            at += length
        data[d:d + h["directorySize"]] = records + bytes(h["directorySize"] - len(records))
        return data

    def test_verify_says_which_checks_it_made(self):
        data, j = self.build_with_values()
        self.assertIsNotNone(j["integrity"])
        code, out, err = run("verify", self.path("setup.exe"))
        self.assertEqual((code, err), (0, ""))
        self.assertIn("setup.exe: checked: layout, 5 streams decoded, integrity values match", out)
        code, out, err = run("verify", self.path("setup.exe"), "--json", "--strict")
        self.assertEqual(code, 0, err)
        v = json.loads(out)
        self.assertEqual((v["verdict"], v["checks"], v["problems"], v["integrityValues"], v["streamsDecoded"]),
                         ("sound", ["layout", "decoding", "integrity values"], [], True, 5))

        # A file built before the values: sound, but checked for less, which
        # --strict does not accept.
        self.write("old.exe", bytes(self.strip_values(data, j)))
        code, out, err = run("verify", self.path("old.exe"))
        self.assertEqual((code, err), (0, ""))
        self.assertIn("sound", out)
        self.assertIn("old.exe: checked: no integrity values: layout and decoding only", out)
        code, out, err = run("verify", self.path("old.exe"), "--strict")
        self.assertEqual(code, 65)
        self.assertIn("no integrity values", err)
        code, out, _ = run("verify", self.path("old.exe"), "--json", "--strict")
        v = json.loads(out)
        self.assertEqual((code, v["verdict"], v["integrityValues"], v["checks"]),
                         (65, "damaged", False, ["layout", "decoding"]))
        code, out, _ = run("list", self.path("old.exe"), "--json")
        self.assertEqual(code, 0)
        old = json.loads(out)
        self.assertIsNone(old["integrity"])
        self.assertEqual({e["crc32"] for e in old["entries"]}, {None})
        code, _, err = run("extract", self.path("old.exe"), self.path("old"))
        self.assertEqual(code, 0, err)

    def test_one_changed_byte_anywhere_fails_verify(self):
        data, j = self.build_with_values()
        h = j["header"]
        records = sum(e["recordLength"] for e in j["entries"])
        big = j["entries"][1]  # npkdr32.dll: random bytes, so stored blocks
        text = j["entries"][2]  # read me.txt: Huffman-coded
        cases = [
            ("the image", 100, "the image's CRC-32"),
            ("the locator's header", j["markerOffset"] + 6 + 22, "the image's CRC-32"),
            ("a record's SizeKB", h["directoryOffset"] + 5, "the records' CRC-32"),
            ("a record's stream CRC", h["directoryOffset"] + j["entries"][0]["recordLength"] - 1, "records' CRC-32"),
            ("the block's tag", h["directoryOffset"] + records, "does not begin with the integrity block"),
            ("the block's image CRC", h["directoryOffset"] + records + 9, "the integrity block says"),
            ("the first byte of a stream", text["dataOffset"], "docs\\read me.txt': its packed stream's CRC-32"),
            ("the middle of a coded stream", text["dataOffset"] + text["packedSize"] // 2, "read me.txt': its packed"),
            ("the last byte of a stream", text["dataOffset"] + text["packedSize"] - 1, "read me.txt': its packed"),
            ("a stored block", big["dataOffset"] + big["packedSize"] // 2, "npkdr32.dll': its packed stream's CRC-32"),
            ("the last byte of the file", len(data) - 1, "npu32.exe': its packed stream's CRC-32"),
        ]
        for what, offset, problem in cases:
            with self.subTest(what):
                bad = bytearray(data)
                bad[offset] ^= 0x10
                self.write("bad.exe", bytes(bad))
                code, out, err = run("verify", self.path("bad.exe"))
                self.assertEqual(code, 65, out)
                self.assertIn(problem, err)
                code, out, _ = run("verify", self.path("bad.exe"), "--json")
                v = json.loads(out)
                self.assertEqual((code, v["verdict"]), (65, "damaged"))
                code, out, _ = run("list", self.path("bad.exe"), "--json")
                self.assertEqual(code, 65)
                listed = json.loads(out)["problems"]
                self.assertTrue(listed)
                self.assertEqual([p for p in v["problems"] if p in listed], listed)

    def test_build_refuses_a_short_padding_and_an_uninstaller_without_one_locator(self):
        m = self.manifest()
        text = open(m).read()
        self.write("short.manifest", text.replace("language 0x0409\n", "language 0x0409\npadding 11\n"))
        code, _, err = run("build", self.path("short.manifest"), "-o", self.path("setup.exe"))
        self.assertEqual(code, 65)
        self.assertIn("short.manifest:5: padding 11 is below 12", err)
        line = text[:text.index("entry npu32.exe")].count("\n") + 1
        for locators, why in [(0, "no payload marker"), (2, "2 payload markers")]:
            with self.subTest(locators=locators):
                self.write("files/npu32.exe", make_uninstaller(locators))
                code, _, err = run("build", m, "-o", self.path("setup.exe"))
                self.assertEqual(code, 65, err)
                self.assertIn("demo.manifest:%d: entry 'npu32.exe'" % line, err)
                self.assertIn(why, err)
                self.assertFalse(os.path.exists(self.path("setup.exe")))
        # A file built before the check: verify names the uninstaller.
        self.write("files/npu32.exe", make_uninstaller(0))
        self.write("renamed.manifest", text.replace("entry npu32.exe", "entry npu32.ex_"))
        code, _, err = run("build", self.path("renamed.manifest"), "-o", self.path("setup.exe"))
        self.assertEqual(code, 0, err)
        code, out, _ = run("list", self.path("setup.exe"), "--json")
        data = self.strip_values(bytearray(self.read("setup.exe")), json.loads(out))
        at = data.index(b"npu32.ex_\0")
        data[at + 8] = ord("e")
        self.write("old.exe", bytes(data))
        code, _, err = run("verify", self.path("old.exe"))
        self.assertEqual(code, 65)
        self.assertIn("entry 5 'npu32.exe': no payload marker", err)

    def test_manifest_mistakes_leave_the_old_output_alone(self):
        self.write("old/setup.exe", b"old")
        cases = [
            ("entry plain.dll\n  source files/logo.bmp\n  flags versioned\n", 65, ":17:", "needs a file version"),
            ("entry a.dll\n  source files/none.dll\n", 66, ":17:", "none.dll"),
            ("entry a.dll\n  source files/logo.bmp\n  flags glossy\n", 65, ":18:", "unknown flag 'glossy'"),
            ("entry ..\\a.dll\n  source files/logo.bmp\n", 65, ":16:", "unsafe entry name"),
        ]
        for extra, want, line, text in cases:
            m = self.manifest(extra)
            code, out, err = run("build", m, "-o", self.path("old/setup.exe"))
            self.assertEqual(code, want, err)
            self.assertIn("demo.manifest" + line, err)
            self.assertIn(text, err)
            self.assertEqual(self.read("old/setup.exe"), b"old")
            self.assertEqual(self.leftovers("old"), [])
        self.write("stub/two.exe", make_stub() + MARKER + bytes(26))
        m = self.manifest()
        with open(m) as f:
            text = f.read().replace("stub/setup.exe", "stub/two.exe")
        self.write("two.manifest", text)
        code, _, err = run("build", self.path("two.manifest"), "-o", self.path("old/setup.exe"))
        self.assertEqual(code, 65)
        self.assertIn("two.manifest:2:", err)
        self.assertIn("2 payload markers", err)


if __name__ == "__main__":
    TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
