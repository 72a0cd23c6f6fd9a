// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Holds the application's identity strings; being inline, each is one object program-wide.
inline const QString APP_NAME = QStringLiteral("Vantorra");
inline const QString APP_VERSION = QStringLiteral("1.0.0");
inline const QString ORG_NAME = QStringLiteral("Quillmarsh");
