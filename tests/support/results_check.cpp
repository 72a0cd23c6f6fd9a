// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/results_check.h"

#include <QFile>
#include <QProcess>

// Hands result files to a Python validator run as a child process and turns its outcome into a
// message, and builds a shell script that plays a trace tool with different output in each run.
// The script works from one file per round and a run counter that it keeps itself.
QString schema_fault(const QStringList &paths) {
    QProcess check;
    check.start(QStringLiteral("python3"),
                QStringList{QStringLiteral(VANTORRA_TESTS_DIR "/support/validate_json.py")} +
                    paths);
    if (!check.waitForFinished(60000))
        return QStringLiteral("validate_json.py did not run: ") + check.errorString();
    if (check.exitStatus() != QProcess::NormalExit || check.exitCode() != 0)
        return QString::fromUtf8(check.readAllStandardError()).trimmed();
    return {};
}

void install_round_tool(FakeTools &tools, const QString &target, const QList<QStringList> &rounds,
                        int pause_ms) {
    // Each round's lines wait in a file of their own, which the tool's k-th run prints.
    for (int k = 1; k <= rounds.size(); ++k) {
        // With three rounds the files are round_1, round_2 and round_last; the script finds no
        // round_3, so it prints round_last from its third run on.
        QFile f(tools.file(QStringLiteral("round_%1").arg(k == rounds.size() ? QStringLiteral("last")
                                                                            : QString::number(k))));
        if (f.open(QIODevice::WriteOnly))
            f.write(rounds[k - 1].join(QLatin1Char('\n')).toUtf8() + '\n');
    }
    // 1500 ms becomes "sleep 1.5"; without a pause, ":" fills the place, as the shell loop needs a
    // command there.
    const QString pause = pause_ms > 0 ? QStringLiteral("sleep %1").arg(pause_ms / 1000.0)
                                       : QStringLiteral(":");
    tools.install(QStringLiteral("traceroute"),
                  QStringLiteral("n=$(($(cat \"$FAKE_DIR/runs\" 2>/dev/null || echo 0) + 1))\n"
                                 "echo $n > \"$FAKE_DIR/runs\"\n"
                                 "f=\"$FAKE_DIR/round_$n\"; [ -f \"$f\" ] || f=\"$FAKE_DIR/round_last\"\n"
                                 "printf 'traceroute to %1 (%1), 30 hops max, 60 byte packets\\n'\n"
                                 "while IFS= read -r line; do %2; printf '%s\\n' \"$line\"; done < \"$f\"\n"
                                 "exit 0\n")
                      .arg(target, pause));
}
