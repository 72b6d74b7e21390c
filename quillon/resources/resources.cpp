#include "resources.h"

#include <QFile>

namespace quillon {

bool ExtractResourceToFile(const QString& fileName, const QString& type, int id) {
    QFile resource(QStringLiteral(":/res/%1/%2").arg(type).arg(id));
    if (!resource.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = resource.readAll();
    if (bytes.isEmpty())
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return false;
    if (file.write(bytes) != bytes.size() || !file.flush())
        return false;
    // A program written out of the resources must be startable.
    if (type == QStringLiteral("EXE"))
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    return true;
}

}  // namespace quillon
