#pragma once

#include <QString>

namespace quillon {

/// How writing the Keil project ended.
enum class KeilExport { Done, ProjectFailed, OptionsFailed, StartupFailed, MainFailed };

/// Writes the wizard text in the ANSI code page to "C51GuideView.c" in the folder, replacing
/// the file whole; false when it cannot be written.
bool SaveWizardFile(const QString& folder, const QString& code);

/// Writes the folder "M51Project" in the given folder with the three project templates and
/// "main.c". Stops at the first file that cannot be written; files written before stay.
KeilExport ExportKeilProject(const QString& folder, const QString& code);

}  // namespace quillon
