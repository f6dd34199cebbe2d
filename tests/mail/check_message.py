"""Reads a received report mail with Python's email module and prints what
the mailing tests check, one key=value per line (values on one line).

  check_message.py MESSAGE.eml REPORT.xls
"""
import email
import email.header
import email.utils
import email.policy
import sys


def put(key, value):
    print("%s=%s" % (key, str(value).replace("\r", "\\r").replace("\n", "\\n")))


def decoded(text):
    return str(email.header.make_header(email.header.decode_header(text)))


def main(message_path, report_path):
    with open(message_path, "rb") as f:
        data = f.read()
    with open(report_path, "rb") as f:
        report = f.read()
    raw = email.message_from_bytes(data, policy=email.policy.compat32)
    msg = email.message_from_bytes(data, policy=email.policy.default)

    put("headers", ",".join(k.lower() for k in raw.keys()))
    put("raw_subject", raw.get("Subject", ""))
    put("raw_from", raw.get("From", ""))
    put("raw_to", raw.get("To", ""))
    put("subject", msg["Subject"])
    # Display names are decoded word by word (RFC 2047: the blanks between
    # adjacent encoded words do not count).
    for name, addr in email.utils.getaddresses(raw.get_all("From", [])):
        put("from_name", decoded(name))
        put("from_addr", addr)
    for name, addr in email.utils.getaddresses(raw.get_all("To", [])):
        put("to", "%s <%s>" % (decoded(name), addr))
    date = msg["Date"].datetime
    put("date", msg["Date"])
    put("date_utc", "1" if date.utcoffset() is not None and date.utcoffset().total_seconds() == 0 else "0")
    put("content_type", msg.get_content_type())
    for part in msg.walk():
        if part.is_multipart():
            continue
        if part.get_filename():
            payload = part.get_payload(decode=True)
            put("attachment_name", part.get_filename())
            put("attachment_type", part.get_content_type())
            put("attachment_size", len(payload))
            put("attachment_equal", "1" if payload == report else "0")
        elif part.get_content_type() == "text/plain":
            charset = part.get_content_charset()
            put("body_charset", charset)
            put("body", part.get_payload(decode=True).decode(charset))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
