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

Every AUTH attempt is written to <folder>/auth-<k>.txt, so that a test can
tell whether credentials went out.
"""
import argparse
import asyncio
import logging
import os
import socket
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult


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


class Saver:
    def __init__(self, state):
        self.state = state

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.state.refused:
            return self.state.refused[address]
        envelope.rcpt_tos.append(address)
        return "250 OK"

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
        lines += ["rcpt=" + r for r in envelope.rcpt_tos]
        login = getattr(session, "auth_data", None)
        if login:
            lines.append("login=" + str(login))
        lines.append("tls=" + ("1" if session.ssl is not None else "0"))
        with open(base + ".txt", "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        os.rename(base + ".eml.part", base + ".eml")
        return "250 OK"


def make_authenticator(args, state):
    def authenticate(server, session, envelope, mechanism, auth_data):
        state.auth_attempts += 1
        path = os.path.join(state.folder, "auth-%d.txt" % state.auth_attempts)
        with open(path, "w", encoding="utf-8") as f:
            f.write("mechanism=%s\ntls=%s\n" % (mechanism, "1" if session.ssl is not None else "0"))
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
            if state.drops_left > 0:
                state.drops_left -= 1
                await self.push("354 End data with <CR><LF>.<CR><LF>")
                await self._reader.read(4096)
                self.transport.abort()
                return
            if state.stall:
                await self.push("354 End data with <CR><LF>.<CR><LF>")
                await asyncio.sleep(3600)
                return
            return await super().smtp_DATA(arg)

    kwargs = dict(hostname="localhost", auth_require_tls=False, data_size_limit=64 * 1024 * 1024)
    if args.auth is not None or args.reject_login:
        kwargs["authenticator"] = make_authenticator(args, state)
        kwargs["auth_required"] = True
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
    server = await loop.create_server(make_protocol(args, state), sock=listener)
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
    try:
        asyncio.run(main(parser.parse_args()))
    except KeyboardInterrupt:
        pass
