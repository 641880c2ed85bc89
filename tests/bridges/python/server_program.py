"""The server programs as the application writes them out: each with the part every
server shares put in where the program names it."""

from pathlib import Path

SCRIPTS = Path(__file__).resolve().parents[3] / "src" / "bridges" / "scripts"
MARK = "# __BRIDGE_SERVER_COMMON__\n"


def with_shared_part(text):
    assert text.count(MARK) == 1, "the program must name the shared part once"
    shared = (SCRIPTS / "bridge_server_common.py").read_text(encoding="utf-8").strip() + "\n"
    return text.replace(MARK, shared)
