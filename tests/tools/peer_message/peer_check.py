#!/usr/bin/env python3
"""Checks the message interfaces against Python's email package.

    peer_check.py PATH/TO/zudovi

1. Messages built with `zudovi assemble` are read with email.policy.default:
   From/To/Cc/Bcc addresses and names, subject, body, attachment names and
   bytes, embedded messages.
2. Messages written by the email package are read with `zudovi parse`
   (and --extract): what it reports must agree with the email package.
"""
import base64
import email
import json
import os
import subprocess
import sys
import tempfile
import unittest
from email import policy
from email.header import Header
from email.mime.application import MIMEApplication
from email.mime.message import MIMEMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText

ZUDOVI = None
CRLF = policy.compat32.clone(linesep="\r\n")


def run(args, **kw):
    res = subprocess.run([ZUDOVI] + args, capture_output=True, **kw)
    if res.returncode != 0:
        raise AssertionError("zudovi %s failed (%d): %s" % (args[0], res.returncode, res.stderr.decode(errors="replace")))
    return res.stdout


def addresses(msg, name):
    header = msg[name]
    if header is None:
        return []
    return [(a.display_name, a.addr_spec) for a in header.addresses]


def body_text(part):
    return part.get_content().replace("\r\n", "\n")


class AssembledMessagesReadByPython(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def assemble(self, *args):
        return email.message_from_bytes(run(["assemble"] + list(args)), policy=policy.default)

    def test_addresses_subject_and_body(self):
        body = self.write("body.txt", "Добрый день!\nСчёт во вложении.\n".encode())
        msg = self.assemble(
            "--from", "ivanov@example.ru", "--from-name", "Иван Иванов",
            "--to", "Пётр Петров <petrov@example.ru>", "plain@example.com",
            "--cc", "Mary Smith <mary@example.com>",
            "--bcc", "hidden@example.com",
            "--subject", "Счёт №15 за декабрь, plain words too",
            "--body-file", body, "--date", "978307200")
        self.assertEqual(addresses(msg, "From"), [("Иван Иванов", "ivanov@example.ru")])
        self.assertEqual(addresses(msg, "To"), [("Пётр Петров", "petrov@example.ru"), ("", "plain@example.com")])
        self.assertEqual(addresses(msg, "Cc"), [("Mary Smith", "mary@example.com")])
        self.assertEqual(addresses(msg, "Bcc"), [("", "hidden@example.com")])
        self.assertEqual(msg["Subject"], "Счёт №15 за декабрь, plain words too")
        self.assertEqual(msg.get_content_type(), "text/plain")
        self.assertEqual(msg.get_content_charset(), "windows-1251")
        self.assertEqual(body_text(msg), "Добрый день!\nСчёт во вложении.\n")
        self.assertEqual(msg["Date"].datetime.timestamp(), 978307200)
        self.assertIsNotNone(msg["Message-Id"])

    def test_long_subject_is_split_into_words(self):
        subject = "Очень длинная тема письма " * 6
        msg = self.assemble("--from", "a@example.com", "--to", "b@example.com", "--subject", subject.strip())
        self.assertEqual(msg["Subject"], subject.strip())

    def test_attachments_keep_names_and_bytes(self):
        blob = bytes(range(256)) * 40
        files = [self.write("report.bin", blob), self.write("Отчёт за год.txt", "текст".encode("cp1251")),
                 self.write("empty.dat", b"")]
        msg = self.assemble("--from", "a@example.com", "--to", "b@example.com", "--subject", "files",
                            "--attach", *files)
        self.assertEqual(msg.get_content_type(), "multipart/mixed")
        atts = list(msg.iter_attachments())
        self.assertEqual([a.get_filename() for a in atts], ["report.bin", "Отчёт за год.txt", "empty.dat"])
        self.assertEqual([a.get_content() for a in atts], [blob, "текст".encode("cp1251"), b""])

    def test_embedded_message(self):
        inner_text = run(["assemble", "--from", "Внутренний <inner@example.com>", "--to", "x@example.com",
                          "--subject", "Вложенное", "--attach", self.write("a.bin", b"\x00\x01inner")])
        inner = self.write("inner.eml", inner_text)
        msg = self.assemble("--from", "outer@example.com", "--to", "y@example.com", "--subject", "outer",
                            "--embed", inner)
        parts = [p for p in msg.walk() if p.get_content_type() == "message/rfc822"]
        self.assertEqual(len(parts), 1)
        embedded = parts[0].get_content()
        self.assertEqual(addresses(embedded, "From")[0][1], "inner@example.com")
        self.assertEqual(embedded["Subject"], "Вложенное")
        att = list(embedded.iter_attachments())
        self.assertEqual([(a.get_filename(), a.get_content()) for a in att], [("a.bin", b"\x00\x01inner")])

    def test_exchange_sender_is_encapsulated(self):
        native = "/o=Org/ou=Site/cn=Recipients/cn=jsmith"
        msg = self.assemble("--from", native, "--from-type", "EX", "--to", "b@example.com")
        (name, addr), = addresses(msg, "From")
        self.assertEqual(name, "jsmith")
        local, domain = addr.split("@")
        self.assertEqual(domain, "exchange")
        self.assertTrue(local.startswith("IMCEAEX-"))
        self.assertEqual(base64.b64decode(local[8:]).decode(), native)


def build_peer_messages():
    """Messages written by the email package, with what a reader sees in them."""
    cases = []

    m = MIMEText("Здравствуйте!\nЭто проверка.\n", "plain", "windows-1251")
    m["From"] = Header("Сергей Кузнецов", "windows-1251").encode() + " <serg@example.ru>"
    m["To"] = "Anna Lee <anna@example.com>, bob@example.com"
    m["Cc"] = Header("Ольга", "windows-1251").encode() + " <olga@example.ru>"
    m["Subject"] = Header("Проверка связи", "windows-1251")
    m["Date"] = "Mon, 01 Jan 2001 03:00:00 +0300"
    cases.append(("plain_cp1251", m))

    m = MIMEMultipart("mixed")
    m["From"] = "plain@example.com"
    m["To"] = "dest@example.com"
    m["Subject"] = "report attached"
    m["Date"] = "Tue, 02 Jan 2001 10:00:00 -0500"
    alt = MIMEMultipart("alternative")
    alt.attach(MIMEText("plain text body\n", "plain", "us-ascii"))
    alt.attach(MIMEText("<p>html body</p>\n", "html", "us-ascii"))
    m.attach(alt)
    data = os.urandom(3000)
    a = MIMEApplication(data, "octet-stream")
    a.add_header("Content-Disposition", "attachment", filename="data.bin")
    m.attach(a)
    b = MIMEApplication("строки".encode("koi8-r"), "octet-stream")
    b.add_header("Content-Disposition", "attachment", filename=("windows-1251", "", "Итоги.txt"))
    m.attach(b)
    u = MIMEApplication(b"%PDF-1.4", "pdf")
    u.add_header("Content-Disposition", "attachment", filename=("utf-8", "", "Отчёт №2.pdf"))
    m.attach(u)
    cases.append(("mixed_alternative", m))

    inner = MIMEMultipart("mixed")
    inner["From"] = "Inner Sender <inner@example.com>"
    inner["To"] = "someone@example.com"
    inner["Subject"] = "inner subject"
    inner["Date"] = "Wed, 03 Jan 2001 00:00:00 +0000"
    inner.attach(MIMEText("inner text\n", "plain", "us-ascii"))
    c = MIMEApplication(b"inner attachment", "octet-stream")
    c.add_header("Content-Disposition", "attachment", filename="inner.bin")
    inner.attach(c)
    m = MIMEMultipart("mixed")
    m["From"] = "outer@example.com"
    m["To"] = "dest@example.com"
    m["Subject"] = "forwarded"
    m["Date"] = "Thu, 04 Jan 2001 00:00:00 +0000"
    m.attach(MIMEText("see the attached message\n", "plain", "us-ascii"))
    m.attach(MIMEMessage(inner))
    cases.append(("nested", m))
    return cases


class PythonMessagesReadByParse(unittest.TestCase):
    def check(self, report, raw):
        msg = email.message_from_bytes(raw, policy=policy.default)
        (name, addr), = addresses(msg, "From")
        self.assertEqual(report["sender"], addr)
        self.assertEqual(report["sender_name"], name or None)
        expected = addresses(msg, "To") + addresses(msg, "Cc")
        self.assertEqual([(r["name"], r["address"]) for r in report["recipients"]], expected)
        self.assertEqual(report["subject"], msg["Subject"])
        self.assertEqual(report["date"], int(msg["Date"].datetime.timestamp()))
        text = msg.get_body(preferencelist=("plain",))
        if text is not None and not text.get_filename():
            self.assertEqual(report["memo"].replace("\r\n", "\n"), body_text(text))
        atts = [p for p in msg.iter_attachments() if p.get_content_type() != "message/rfc822"]
        self.assertEqual([(a["name"], a["size"]) for a in report["attachments"]],
                         [(p.get_filename(), len(p.get_content())) for p in atts])
        inner = [p.get_content() for p in msg.iter_attachments() if p.get_content_type() == "message/rfc822"]
        self.assertEqual(len(report["embedded"]), len(inner))
        for rep, emb in zip(report["embedded"], inner):
            self.check(rep, emb.as_bytes(policy=policy.default.clone(linesep="\r\n")))

    def test_peer_messages(self):
        with tempfile.TemporaryDirectory() as tmp:
            for name, m in build_peer_messages():
                with self.subTest(name):
                    raw = m.as_bytes(policy=CRLF)
                    path = os.path.join(tmp, name + ".eml")
                    with open(path, "wb") as f:
                        f.write(raw)
                    out = os.path.join(tmp, name + ".out")
                    os.mkdir(out)
                    report = json.loads(run(["parse", path, "--extract", out]))
                    self.check(report, raw)
                    msg = email.message_from_bytes(raw, policy=policy.default)
                    for p in msg.iter_attachments():
                        if p.get_content_type() == "message/rfc822":
                            continue
                        with open(os.path.join(out, p.get_filename()), "rb") as f:
                            self.assertEqual(f.read(), p.get_content())

    def test_extract_never_overwrites_or_escapes(self):
        m = MIMEMultipart("mixed")
        m["From"] = "a@example.com"
        m["To"] = "b@example.com"
        m.attach(MIMEText("x\n", "plain", "us-ascii"))
        for fn in ("../escape.txt", "..", "same.txt", "same.txt"):
            a = MIMEApplication(fn.encode(), "octet-stream")
            a.add_header("Content-Disposition", "attachment", filename=fn)
            m.attach(a)
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "m.eml")
            with open(path, "wb") as f:
                f.write(m.as_bytes(policy=CRLF))
            out = os.path.join(tmp, "out")
            os.mkdir(out)
            res = subprocess.run([ZUDOVI, "parse", path, "--extract", out], capture_output=True)
            self.assertNotEqual(res.returncode, 0)  # ".." refused
            # The second same.txt is numbered, never written over the first.
            self.assertEqual(sorted(os.listdir(out)), ["escape.txt", "same (1).txt", "same.txt"])
            self.assertFalse(os.path.exists(os.path.join(tmp, "escape.txt")))
            for name in ("same.txt", "same (1).txt"):
                with open(os.path.join(out, name), "rb") as f:
                    self.assertEqual(f.read(), b"same.txt")


if __name__ == "__main__":
    ZUDOVI = sys.argv.pop(1)
    unittest.main(verbosity=1)
