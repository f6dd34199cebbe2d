"""A local SMTP server for the mailing tests (aiosmtpd).

Listens on 127.0.0.1 at a free port, prints "PORT <n>" on stdout and saves
every message as <folder>/msg-<k>.eml with its envelope in msg-<k>.txt
(key=value lines). Stops when its standard input is closed or on SIGTERM.

  --auth USER:PASSWORD   offer AUTH and accept only this login
  --reject-login         offer AUTH and refuse every login
  --drop N               close the connection in the middle of the first N messages
  --stall                answer DATA with 354 and then never read or answer again
  --tls CERT KEY         offer STARTTLS with this certificate
  --starttls-reply TEXT  offer STARTTLS and answer it with this reply (e.g. 454)
  --data-reply TEXT      answer the end of the data with this reply and keep nothing
  --refuse-rcpt ADDR=TEXT  answer RCPT TO:<ADDR> with this reply (repeatable)
  --greeting-delay S     wait S seconds before the greeting
  --fail-connections N   greet the first N connections with 421 and close them
  --max-rcpt N           answer "452 4.5.3 Too many recipients" past N recipients of a transaction
  --smtps CERT KEY       implicit TLS: TLS from the connection on, with this certificate
  --smtputf8             offer SMTPUTF8 (without it, 8-bit addresses are refused 553)
  --mechanisms LIST      offer only these AUTH mechanisms (comma-separated; PLAIN, LOGIN,
                         CRAM-MD5, SCRAM-SHA-256), with the login of --auth
  --wrong-scram-proof    send a wrong server signature at the end of SCRAM-SHA-256
  --drop-message K       close the connection in the middle of the K-th DATA (counting from 1)

Every AUTH attempt is written to <folder>/auth-<k>.txt, so that a test can
tell whether credentials went out.
"""
import argparse
import asyncio
import base64
import hashlib
import hmac
import logging
import os
import socket
import ssl
import sys
import warnings

from aiosmtpd.smtp import MISSING, SMTP, AuthResult


def encrypted(server, session):
    """STARTTLS done, or implicit TLS from the connection on."""
    return session.ssl is not None or server.transport.get_extra_info("ssl_object") is not None


class State:
    def __init__(self, args):
        self.folder = args.folder
        self.count = 0
        self.drops_left = args.drop
        self.stall = args.stall
        self.fails_left = args.fail_connections
        self.auth_attempts = 0
        self.refused = dict(r.split("=", 1) for r in args.refuse_rcpt)
        self.data_reply = args.data_reply
        self.max_rcpt = args.max_rcpt
        self.data_commands = 0
        self.args = args


class Saver:
    def __init__(self, state):
        self.state = state

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.state.refused:
            return self.state.refused[address]
        if self.state.max_rcpt and len(envelope.rcpt_tos) >= self.state.max_rcpt:
            return "452 4.5.3 Too many recipients"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    # SASL mechanisms beyond aiosmtpd's own, written from RFC 2195 and RFC 5802.
    def _record(self, server, mechanism):
        state = self.state
        state.auth_attempts += 1
        path = os.path.join(state.folder, "auth-%d.txt" % state.auth_attempts)
        with open(path, "w", encoding="utf-8") as f:
            f.write("mechanism=%s\ntls=%s\n" % (mechanism, "1" if encrypted(server, server.session) else "0"))

    def _login(self):
        user, _, password = (self.state.args.auth or "").partition(":")
        return user, password

    async def auth_CRAM__MD5(self, server, args):
        self._record(server, "CRAM-MD5")
        challenge = "<%s.%d@localhost>" % (base64.b16encode(os.urandom(8)).decode(), os.getpid())
        answer = await server.challenge_auth(challenge)
        if not isinstance(answer, bytes):
            return AuthResult(success=False, handled=True)
        user, password = self._login()
        name, _, digest = answer.decode("utf-8", "replace").rpartition(" ")
        expected = hmac.new(password.encode(), challenge.encode(), hashlib.md5).hexdigest()
        if name == user and hmac.compare_digest(digest, expected):
            return AuthResult(success=True, auth_data=user)
        return AuthResult(success=False, handled=False)

    async def auth_SCRAM__SHA__256(self, server, args):
        self._record(server, "SCRAM-SHA-256")
        if len(args) < 2:
            return AuthResult(success=False, handled=False)
        first = base64.b64decode(args[1]).decode()
        if not first.startswith("n,,"):
            return AuthResult(success=False, handled=False)
        bare = first[3:]
        attrs = dict(item.split("=", 1) for item in bare.split(","))
        user, password = self._login()
        salt, iterations = os.urandom(16), 4096
        nonce = attrs["r"] + base64.b64encode(os.urandom(12)).decode()
        server_first = "r=%s,s=%s,i=%d" % (nonce, base64.b64encode(salt).decode(), iterations)
        final = await server.challenge_auth(server_first)
        if not isinstance(final, bytes):
            return AuthResult(success=False, handled=True)
        final = final.decode()
        without_proof, _, proof = final.rpartition(",p=")
        salted = hashlib.pbkdf2_hmac("sha256", password.encode(), salt, iterations)
        client_key = hmac.new(salted, b"Client Key", hashlib.sha256).digest()
        stored_key = hashlib.sha256(client_key).digest()
        auth_message = ",".join([bare, server_first, without_proof]).encode()
        signature = hmac.new(stored_key, auth_message, hashlib.sha256).digest()
        given = bytes(a ^ b for a, b in zip(base64.b64decode(proof), signature))
        if attrs.get("n") != user or without_proof != "c=biws,r=" + nonce or \
                hashlib.sha256(given).digest() != stored_key:
            return AuthResult(success=False, handled=False)
        server_key = hmac.new(salted, b"Server Key", hashlib.sha256).digest()
        server_signature = hmac.new(server_key, auth_message, hashlib.sha256).digest()
        if self.state.args.wrong_scram_proof:
            server_signature = bytes(32)
        empty = await server.challenge_auth("v=" + base64.b64encode(server_signature).decode())
        if empty is MISSING or empty != b"":
            return AuthResult(success=False, handled=True)
        return AuthResult(success=True, auth_data=user)

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if server.starttls_reply is not None:
            responses.insert(len(responses) - 1, "250-STARTTLS")
        return responses

    async def handle_DATA(self, server, session, envelope):
        if self.state.data_reply:
            return self.state.data_reply
        self.state.count += 1
        base = os.path.join(self.state.folder, "msg-%d" % self.state.count)
        with open(base + ".eml.part", "wb") as f:
            f.write(envelope.original_content)
        lines = ["mail_from=" + envelope.mail_from]
        lines += ["mail_option=" + o for o in envelope.mail_options]
        lines += ["rcpt=" + r for r in envelope.rcpt_tos]
        login = getattr(session, "auth_data", None)
        if login:
            lines.append("login=" + str(login))
        lines.append("tls=" + ("1" if encrypted(server, session) else "0"))
        with open(base + ".txt", "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        os.rename(base + ".eml.part", base + ".eml")
        return "250 OK"


def make_authenticator(args, state):
    def authenticate(server, session, envelope, mechanism, auth_data):
        state.auth_attempts += 1
        path = os.path.join(state.folder, "auth-%d.txt" % state.auth_attempts)
        with open(path, "w", encoding="utf-8") as f:
            f.write("mechanism=%s\ntls=%s\n" % (mechanism, "1" if encrypted(server, session) else "0"))
        if args.reject_login or args.auth is None:
            return AuthResult(success=False, handled=False)
        user, _, password = args.auth.partition(":")
        login = auth_data.login.decode("utf-8", "replace")
        given = auth_data.password.decode("utf-8", "replace")
        if login == user and given == password:
            return AuthResult(success=True, auth_data=login)
        return AuthResult(success=False, handled=False)
    return authenticate


def make_protocol(args, state):
    class TestSMTP(SMTP):
        starttls_reply = args.starttls_reply

        async def _handle_client(self):
            if state.fails_left > 0:
                state.fails_left -= 1
                await self.push("421 4.3.2 Service not available, try later")
                self.transport.close()
                return
            if args.greeting_delay:
                await asyncio.sleep(args.greeting_delay)
            return await super()._handle_client()

        async def smtp_STARTTLS(self, arg):
            if self.starttls_reply is not None:
                await self.push(self.starttls_reply)
                return
            return await super().smtp_STARTTLS(arg)

        async def smtp_DATA(self, arg):
            state.data_commands += 1
            dropped = state.data_commands == args.drop_message
            if state.drops_left > 0 or dropped:
                state.drops_left = max(0, state.drops_left - 1)
                await self.push("354 End data with <CR><LF>.<CR><LF>")
                await self._reader.read(4096)
                self.transport.abort()
                return
            if state.stall:
                await self.push("354 End data with <CR><LF>.<CR><LF>")
                await asyncio.sleep(3600)
                return
            return await super().smtp_DATA(arg)

    kwargs = dict(hostname="localhost", auth_require_tls=False, data_size_limit=64 * 1024 * 1024,
                  enable_SMTPUTF8=args.smtputf8, decode_data=False)
    if args.auth is not None or args.reject_login:
        kwargs["authenticator"] = make_authenticator(args, state)
        kwargs["auth_required"] = True
    if args.mechanisms:
        offered = args.mechanisms.split(",")
        known = ["PLAIN", "LOGIN", "CRAM-MD5", "SCRAM-SHA-256"]
        kwargs["auth_exclude_mechanism"] = [m for m in known if m not in offered]
    if args.tls:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.tls[0], args.tls[1])
        kwargs["tls_context"] = context
    return lambda: TestSMTP(Saver(state), **kwargs)


async def main(args):
    state = State(args)
    loop = asyncio.get_running_loop()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if args.stall:
        # A small receive buffer, inherited by every accepted connection, so
        # that a stalled upload stalls soon instead of filling the kernel.
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
    listener.bind(("127.0.0.1", 0))
    context = None
    if args.smtps:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.smtps[0], args.smtps[1])
    server = await loop.create_server(make_protocol(args, state), sock=listener, ssl=context)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    # The test holds our standard input; when it goes away, so do we.
    await loop.run_in_executor(None, sys.stdin.buffer.read)
    server.close()


if __name__ == "__main__":
    logging.disable(logging.CRITICAL)  # aiosmtpd logs every refused or broken session
    warnings.simplefilter("ignore")
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--auth")
    parser.add_argument("--reject-login", action="store_true")
    parser.add_argument("--drop", type=int, default=0)
    parser.add_argument("--stall", action="store_true")
    parser.add_argument("--tls", nargs=2)
    parser.add_argument("--starttls-reply")
    parser.add_argument("--data-reply")
    parser.add_argument("--refuse-rcpt", action="append", default=[])
    parser.add_argument("--greeting-delay", type=float, default=0)
    parser.add_argument("--fail-connections", type=int, default=0)
    parser.add_argument("--max-rcpt", type=int, default=0)
    parser.add_argument("--smtps", nargs=2)
    parser.add_argument("--smtputf8", action="store_true")
    parser.add_argument("--mechanisms")
    parser.add_argument("--wrong-scram-proof", action="store_true")
    parser.add_argument("--drop-message", type=int, default=0)
    try:
        asyncio.run(main(parser.parse_args()))
    except KeyboardInterrupt:
        pass
