#pragma once

#include "OpenedStore.h"

#include <QString>
#include <string>

class QWidget;

// Opens what the user named as listing::OpenStore does; a backup is restored under a modal box
// over `owner` that names the stage (the table being restored) and whose "Cancelar" stops the
// restore (backup::Cancelled). The window stays drawn meanwhile.
listing::OpenedStore OpenWithRestoreBox(QWidget* owner, const QString& named,
                                        const std::string& copyPrefix);
