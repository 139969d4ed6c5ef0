#!/usr/bin/env python3
"""Writes a deterministic corpus of mail messages for the round-trip test.

Usage: gen_corpus.py OUTDIR [COUNT] [SEED]

Each message i goes to OUTDIR/NNNN.eml; OUTDIR/manifest.txt has one line per
message: "<file> <leaves>", the number of leaf parts as built, or -1 when
the message was damaged on purpose (missing boundary, cut off) and its
structure is not checked.
"""
import os
import random
import sys
from email import policy
from email.generator import BytesGenerator
from email.header import Header
from email.mime.application import MIMEApplication
from email.mime.base import MIMEBase
from email.mime.message import MIMEMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email import charset as email_charset
from email.utils import formataddr, format_datetime
import datetime
import io

# Encoded words in every charset; bodies in quoted-printable or base64.
for name in ("windows-1251", "koi8-r"):
    email_charset.add_charset(name, email_charset.QP, email_charset.BASE64, name)

WORDS_RU = ["привет", "мир", "письмо", "вложение", "отчёт", "счёт", "договор", "срочно", "поставка"]
WORDS_EN = ["hello", "world", "report", "invoice", "meeting", "schedule", "draft", "update", "notes"]
CHARSETS = ["utf-8", "windows-1251", "koi8-r"]


def phrase(rng, words, n):
    return " ".join(rng.choice(words) for _ in range(n))


def header_text(rng, long=False):
    """A subject or display name: plain ASCII or an encoded word."""
    count = rng.randint(12, 30) if long else rng.randint(1, 5)
    if rng.random() < 0.5:
        return phrase(rng, WORDS_EN, count)
    cs = rng.choice(CHARSETS)
    return Header(phrase(rng, WORDS_RU, count), cs).encode()


def address(rng, i):
    name = header_text(rng)
    return formataddr((name, "user%d.%d@example%d.org" % (i, rng.randint(0, 99), rng.randint(0, 9))))


def text_part(rng, subtype="plain"):
    cs = rng.choice(CHARSETS + ["us-ascii"])
    if cs == "us-ascii":
        body = "\n".join(phrase(rng, WORDS_EN, rng.randint(3, 30)) for _ in range(rng.randint(1, 20)))
    else:
        body = "\n".join(phrase(rng, WORDS_RU, rng.randint(3, 30)) for _ in range(rng.randint(1, 20)))
    if subtype == "html":
        body = "<html><body><p>" + body.replace("\n", "</p><p>") + "</p></body></html>"
    part = MIMEText(body, subtype, cs)
    if cs != "us-ascii" and rng.random() < 0.5:
        del part["Content-Transfer-Encoding"]
        part.set_payload(body.encode(cs))
        email_charset_obj = email_charset.Charset(cs)
        email_charset_obj.body_encoding = rng.choice([email_charset.QP, email_charset.BASE64])
        part.set_payload(body, email_charset_obj)
    return part


def attachment(rng):
    data = bytes(rng.getrandbits(8) for _ in range(rng.randint(10, 3000)))
    part = MIMEApplication(data, "octet-stream")
    fname = rng.choice(["data.bin", "report.pdf", "отчёт.doc", "scan 01.png"])
    if all(ord(c) < 128 for c in fname):
        part.add_header("Content-Disposition", "attachment", filename=fname)
    else:
        part.add_header("Content-Disposition", "attachment", filename=(rng.choice(CHARSETS), "", fname))
    return part


class Builder:
    def __init__(self, rng, index):
        self.rng = rng
        self.index = index
        self.serial = 0
        self.leaves = 0

    def boundary(self):
        self.serial += 1
        return "=_b%d_%d_%08x" % (self.index, self.serial, self.rng.getrandbits(32))

    def leaf(self, kind="text"):
        self.leaves += 1
        if kind == "text":
            return text_part(self.rng, self.rng.choice(["plain", "plain", "html"]))
        return attachment(self.rng)

    def multipart(self, depth):
        rng = self.rng
        subtype = rng.choice(["mixed", "alternative", "related"])
        outer = MIMEMultipart(subtype, boundary=self.boundary())
        if rng.random() < 0.3:
            outer.preamble = "This is a multi-part message in MIME format."
        if rng.random() < 0.2:
            outer.epilogue = "epilogue line"
        for _ in range(rng.randint(1, 4)):
            roll = rng.random()
            if depth < 3 and roll < 0.2:
                outer.attach(self.multipart(depth + 1))
            elif depth < 3 and roll < 0.3:
                outer.attach(MIMEMessage(self.message(depth + 1)))
            elif roll < 0.6:
                outer.attach(self.leaf("attachment"))
            else:
                outer.attach(self.leaf("text"))
        return outer

    def message(self, depth=0):
        rng = self.rng
        msg = self.multipart(depth) if rng.random() < 0.6 else self.leaf("text")
        msg["From"] = address(rng, self.index)
        tos = [address(rng, self.index + k) for k in range(rng.randint(1, 4))]
        msg["To"] = ", ".join(tos)
        if rng.random() < 0.4:
            msg["Cc"] = address(rng, self.index + 7)
        msg["Subject"] = header_text(rng, long=rng.random() < 0.3)
        when = datetime.datetime(2026, 1, 1, tzinfo=datetime.timezone(datetime.timedelta(hours=3)))
        msg["Date"] = format_datetime(when + datetime.timedelta(minutes=rng.randint(0, 500000)))
        msg["Message-ID"] = "<%d.%d@corpus.example>" % (self.index, depth)
        if rng.random() < 0.3:
            msg["Received"] = ("from relay%d.example (relay.example [10.0.0.%d]) by mx.example with ESMTP id "
                               "%08X for <user@example.org>; %s" % (self.index, rng.randint(1, 254),
                                                                  rng.getrandbits(32), msg["Date"]))
        msg["MIME-Version"] = "1.0"
        return msg


def damage(rng, data):
    """Damaged multipart texts: the parser keeps going and keeps the bytes."""
    roll = rng.random()
    if roll < 0.4:
        cut = data.rfind(b"--\r\n")
        return data[:cut] if cut > 0 else data  # no closing delimiter
    if roll < 0.7:
        return data.replace(b'boundary="', b'boundary="x', 1)  # boundary never occurs
    return data[: rng.randint(1, len(data))]  # cut anywhere


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 20261213
    os.makedirs(out, exist_ok=True)
    manifest = []
    for i in range(count):
        rng = random.Random(seed * 100003 + i)
        builder = Builder(rng, i)
        msg = builder.message()
        buf = io.BytesIO()
        lf_only = rng.random() < 0.25
        pol = policy.compat32.clone(linesep="\n" if lf_only else "\r\n", max_line_length=rng.choice([76, 78, 998]))
        BytesGenerator(buf, policy=pol, mangle_from_=False).flatten(msg)
        data = buf.getvalue()
        leaves = builder.leaves
        if msg.is_multipart() and rng.random() < 0.1:
            data = damage(rng, data)
            leaves = -1
        name = "%04d.eml" % i
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        manifest.append("%s %d" % (name, leaves))
    with open(os.path.join(out, "manifest.txt"), "w") as f:
        f.write("\n".join(manifest) + "\n")


if __name__ == "__main__":
    main()
