// SPDX-License-Identifier: GPL-3.0-or-later
#include "fake_tools.h"

#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/types.h>

// Puts a temporary folder in front of PATH and fills it with shell scripts that act as trace
// tools. A test and a running script talk through files in that folder: the script leaves `args`
// and `pid`, and the test creates `release` and `gate_N`, for which the script polls. Some static
// helpers turn text into shell commands for a script's body. The old PATH is saved before it is
// changed and put back at the end, so objects that overlap must be destroyed in reverse order.
FakeTools::FakeTools() : saved_path(qgetenv("PATH")) {
    qputenv("PATH", (folder.path() + QLatin1Char(':')).toLocal8Bit() + saved_path);
}

FakeTools::~FakeTools() {
    // Removing the folder (QTemporaryDir does) also ends every wait of a tool still running.
    qputenv("PATH", saved_path);
}

QString FakeTools::file(const QString &name) const {
    return folder.filePath(name);
}

QByteArray FakeTools::linux_version_text() {
    return QByteArrayLiteral("Modern traceroute for Linux, version 2.1.2\n");
}

void FakeTools::install(const QString &name, const QString &body, bool executable) {
    install_tool(name, linux_version_text(), body, executable);
}

void FakeTools::install_tool(const QString &name, const QByteArray &version, const QString &body,
                             bool executable) {
    QString answer;
    if (!version.isEmpty()) {
        answer =
            QStringLiteral("if [ \"$#\" -eq 1 ] && [ \"$1\" = --version ]; then %1; exit 0; fi\n")
                .arg(emit_bytes(version));
    }
    // The script sets its own PATH, so mv and sleep are found even after hide_system_tools(). The
    // arguments go to a temporary file that is then renamed, so a reader never sees half a list.
    // arg() is applied before the body is appended, so a %1 in the body stays as written.
    const QString script =
        QStringLiteral("#!/bin/sh\n") + answer +
        QStringLiteral("PATH=/usr/local/bin:/usr/bin:/bin\n"
                       "FAKE_DIR=%1\n"
                       "printf '%s\\0' \"$@\" > \"$FAKE_DIR/args.tmp\" && "
                       "mv \"$FAKE_DIR/args.tmp\" \"$FAKE_DIR/args\"\n"
                       "echo $$ > \"$FAKE_DIR/pid\"\n"
                       "wait_for() { while [ -d \"$FAKE_DIR\" ] && [ ! -e \"$FAKE_DIR/$1\" ]; do "
                       "sleep 0.02; done; }\n"
                       "wait_release() { wait_for release; }\n"
                       "wait_gate() { wait_for \"gate_$1\"; }\n")
            .arg(shell_quote(folder.path())) +
        body + QLatin1Char('\n');
    QFile out(file(name));
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write(script.toUtf8());
    out.close();
    QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    if (executable)
        perms |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    QFile::setPermissions(file(name), perms);
}

void FakeTools::hide_system_tools() {
    qputenv("PATH", folder.path().toLocal8Bit());
}

// The file stays, so a wait_release reached later passes at once too.
void FakeTools::release() {
    QFile flag(file(QStringLiteral("release")));
    flag.open(QIODevice::WriteOnly);
}

void FakeTools::open_gate(int n) {
    QFile flag(file(QStringLiteral("gate_%1").arg(n)));
    flag.open(QIODevice::WriteOnly);
}

QStringList FakeTools::recorded_args() const {
    QFile in(file(QStringLiteral("args")));
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = in.readAll();
    QStringList args;
    // Each argument ends in NUL, so two arguments split into three pieces, the last one empty.
    for (const QByteArray &piece : data.split('\0'))
        args << QString::fromUtf8(piece);
    args.removeLast(); // after the last terminator
    return args;
}

bool FakeTools::tool_ran() const {
    return QFileInfo::exists(file(QStringLiteral("pid")));
}

qint64 FakeTools::recorded_pid() const {
    QFile in(file(QStringLiteral("pid")));
    if (!in.open(QIODevice::ReadOnly))
        return -1;
    return in.readAll().trimmed().toLongLong();
}

bool FakeTools::process_alive(qint64 pid) {
    if (pid <= 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // Field 3, after the parenthesised command name, is the state; Z is a zombie.
    const QByteArray line = stat.readAll();
    // The command name may itself hold parentheses, so the last one counts: in `42 (a)b) S 1` the
    // state S is two places after it.
    const int close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) != "Z";
}

QString FakeTools::shell_quote(const QString &text) {
    QString quoted = text;
    // A quote cannot stand inside single quotes, so the word is closed, the quote escaped and the
    // word reopened: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString FakeTools::emit_bytes(const QByteArray &bytes) {
    // Octal escapes keep every byte exact, CR, NUL and non-ASCII included.
    QString format;
    // Unsigned, so a byte above 127 stays positive: 0xE2 gives \342, a newline \012. With every
    // byte escaped, no quote or percent sign can end the word or start a printf conversion.
    for (unsigned char c : bytes)
        format += QStringLiteral("\\%1").arg(static_cast<int>(c), 3, 8, QLatin1Char('0'));
    return QStringLiteral("printf '%1'").arg(format);
}

QString FakeTools::tool_for(const QString &platform) {
    return platform == QLatin1String("windows") ? QStringLiteral("tracert")
                                                : QStringLiteral("traceroute");
}

QString FakeTools::trace_header(const QString &target) {
    return emit_bytes(QStringLiteral("traceroute to %1 (%1), 30 hops max, 60 byte packets\n")
                          .arg(target)
                          .toUtf8()) +
           QLatin1Char('\n');
}

QString FakeTools::trace_body(const QString &target, const QStringList &lines, int status) {
    QString body = trace_header(target);
    // The first newline is part of the tool's output; the second ends the shell command.
    for (const QString &line : lines)
        body += emit_bytes(line.toUtf8() + '\n') + QLatin1Char('\n');
    return body + QStringLiteral("exit %1\n").arg(status);
}
