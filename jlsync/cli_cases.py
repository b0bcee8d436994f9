"""Command-line cases of jlsync: its usage, the refused command lines, and
the refusals before git is asked anything of the notes (git missing, no
repository). The syncs themselves run against real git in
git_sync_test.py."""

from cli_fixtures import JOTLOG_VERSION

USAGE = (
    "Usage: jlsync [-n]\n"
    "       jlsync --init [REMOTE]\n"
    "\n"
    "Options:\n"
    "  -n              List what would come in and go out, change nothing\n"
    "  --init          Set up this machine's notes folder (once per machine)\n"
    "\n"
    "Without options, commits the notes files, fetches, merges origin's\n"
    "branch and pushes. --init makes the notes folder a git repository\n"
    "when it is none, sets up jlmerge as git's merge driver, and with\n"
    "REMOTE adds it as origin and merges the notes it holds.\n"
)

# git finds no repository above the case's folder, and no config of the
# machine's.
GIT_ENV = {"GIT_CONFIG_NOSYSTEM": "1", "GIT_CEILING_DIRECTORIES": "{root}"}

CASES = [
    dict(name="help", args=["jlsync", "-h"], status=0, stdout=USAGE),
    dict(name="help, long", args=["jlsync", "--help"], status=0, stdout=USAGE),
    dict(name="version", args=["jlsync", "--version"], status=0,
         stdout="jlsync (jotlog) %s\n" % JOTLOG_VERSION),
] + [
    dict(name="refused: " + why, args=["jlsync"] + args, status=1,
         stderr=message + USAGE)
    for why, args, message in [
        ("an unknown option", ["-x"], "jlsync: unknown option '-x'\n"),
        ("a REMOTE without --init", ["there"],
         "jlsync: REMOTE 'there' goes with --init\n"),
        ("two REMOTEs", ["--init", "a", "b"], "jlsync: unexpected argument 'b'\n"),
        ("--init with -n", ["--init", "-n"], "jlsync: --init does not go with -n\n"),
    ]
] + [
    dict(name="git missing from PATH", args=["jlsync"],
         env=dict(GIT_ENV, PATH="{root}"), status=1,
         posix_only="the Windows build finds git the Windows way",
         stderr="Error: Cannot run git: No such file or directory "
                "(is git installed and on PATH?)\n"),
    dict(name="a notes folder in no repository", args=["jlsync"], env=GIT_ENV,
         posix_only="git runs on the Linux build's tests",
         files={"jotlog.csv": b""}, status=1,
         stderr="Error: the notes folder '{notes}' is not in a git repository: "
                "run 'jlsync --init [REMOTE]'\n"),
]
