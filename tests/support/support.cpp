#include "messages.h"
#include "records.h"

#include <QtTest>

namespace {
void collect(QtMsgType, const QMessageLogContext &, const QString &text) {
    Messages::all() << text;
}
} // namespace

void Messages::install() {
    qInstallMessageHandler(collect);
}

QStringList &Messages::all() {
    static QStringList messages;
    return messages;
}

char *toString(const HopRecord &r) {
    return QTest::toString(
        QStringLiteral("%1 | %2 | %3 | %4").arg(r.hop).arg(r.address, r.hostname, r.rtt));
}

char *toString(const std::optional<HopRecord> &r) {
    return r ? toString(*r) : QTest::toString(QStringLiteral("nothing"));
}
