#!/usr/bin/python3
"""A Modbus TCP server made with Debian's python3-pymodbus, serving the KTW5093's 24 holding
registers under one unit id, as a gateway in front of the module would.

It prints "listening on HOST:PORT" once it takes connections, and "set REGISTER VALUE..." for
every write, so that a test sees what reached the registers. Other unit ids get the gateway's
exception 0x0B (target device failed to respond), as a real gateway gives for a silent slave.
"""
import argparse
import asyncio
import logging

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server import StartAsyncTcpServer


class ToldRegisters(ModbusSequentialDataBlock):
    def setValues(self, address, values):
        super().setValues(address, values)
        print("set", address, *values, flush=True)


async def serve(args):
    words = bytes.fromhex(args.registers)
    registers = [int.from_bytes(words[i:i + 2], "big") for i in range(0, len(words), 2)]
    slave = ModbusSlaveContext(hr=ToldRegisters(0, registers), zero_mode=True)
    context = ModbusServerContext(slaves={args.unit: slave}, single=False)
    server = await StartAsyncTcpServer(context=context, address=(args.host, args.port),
                                       defer_start=True, allow_reuse_address=True)
    task = asyncio.create_task(server.serve_forever())
    await server.serving
    host, port = server.server.sockets[0].getsockname()[:2]
    print(f"listening on {host}:{port}", flush=True)
    await task


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0, help="0: one the system picks")
    parser.add_argument("--unit", type=int, default=1)
    parser.add_argument("--registers", required=True,
                        help="the 24 registers as 96 hex digits, high byte first")
    args = parser.parse_args()
    logging.getLogger("pymodbus").setLevel(logging.CRITICAL + 1)
    asyncio.run(serve(args))


if __name__ == "__main__":
    main()
