/*
 * Points XDG_CONFIG_HOME at the folder before QSettings looks it up; the temporary's destructor
 * writes the password out.
 */
#include "TemporaryLogin.h"

#include <QFile>
#include <QSettings>

TemporaryLogin::TemporaryLogin(const QString& password) {
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder_.path()));
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tarvelo"),
              QStringLiteral("Tarvelo"))
        .setValue(QStringLiteral("Login/Password"), password);
}
