/*
 * Hands the shown model and firmware to a separate update checker program. StartFirmwareCheck
 * screens the model code, refreshes the shared OwnerEmail from the log, then builds the argument
 * list and launches the checker. The read has to come before the list is built, because the
 * address is passed on from that global.
 */
#include "devicesettings/firmware_check.h"

#include "common/globals.h"
#include "common/model_tables.h"
#include "common/utilities.h"
#include "platform/db.h"
#include "platform/desktop.h"
#include "platform/folders.h"

namespace devicesettings {

QString FirmwareFieldOf(const QString& firmwareText, std::int32_t modelId) {
    QString text;
    // The limit of 128 is needed because isLetterOrNumber also accepts letters and digits of other
    // scripts.
    for (QChar c : firmwareText.trimmed()) {
        if (c.unicode() < 128 && (c.isLetterOrNumber() || c == u'.')) text += c;
    }
    // Runs before the length rules and replaces the whole text, so "2B.XX" becomes a default code
    // and keeps nothing of "2B".
    if (text.contains(QStringLiteral("XX"), Qt::CaseInsensitive)) {
        text = (modelId == 6778 || modelId == 6871) ? QStringLiteral("1A.01") : QStringLiteral("1A.00");
    }
    // "2B" becomes "2B.00" and "7" becomes "1A.00"; three or more characters pass unchanged.
    if (text.size() == 2) text += QStringLiteral(".00");
    if (text.size() < 2) text = QStringLiteral("1A.00");
    return text;
}

void ReadOwnerEmail() {
    OwnerEmail.clear();
    try {
        auto rs = Global_Functions::OpenLog().OpenRecordset(
            QStringLiteral("SELECT EMAIL FROM USERINFO WHERE USERTYPE = ?1"), db::RecordsetType::Snapshot, {1});
        // No owner row, or a null address, leaves OwnerEmail empty.
        if (rs->IsEOF()) return;
        const QVariant email = rs->Field(0);
        if (email.isNull()) return;
        // Stored as typed; handed on in the form every program on the way can carry.
        OwnerEmail = Global_Functions::EmailForHandOver(email.toString());
    } catch (const db::DbError&) {
        // No owner to read: the check goes without an address.
    }
}

QStringList FirmwareCheckArguments(const QString& firmwareCode, const QString& firmwareText, std::int32_t modelId,
                                   int uiLanguageId, const QString& ownerEmail) {
    // The checker receives these by position, so the order must stay. A uiLanguageId of 2 is sent
    // as "6000".
    return {firmwareCode,
            FirmwareFieldOf(firmwareText, modelId),
            QStringLiteral("0"),
            QString::number(1000 * uiLanguageId + 4000),
            QStringLiteral("1"),
            QString::fromLatin1(kApplicationTitle).replace(u' ', u'+'),
            ownerEmail};
}

QString UpdateCheckerPath() { return platform::BinaryDir() + QStringLiteral("/Nimbrel"); }

bool StartFirmwareCheck(const QString& firmwareCode, const QString& firmwareText, std::int32_t modelId) {
    // The code is "QVN" and two characters made from a model ID; anything else is no
    // model the checker could know.
    if (firmwareCode.size() != 5 || !firmwareCode.startsWith(QStringLiteral("QVN")) || firmwareCode[3].unicode() < 33 ||
        firmwareCode[4].unicode() < 33 || firmwareCode[3].unicode() > 126 || firmwareCode[4].unicode() > 126)
        return false;
    // Reached only with an accepted code, so a refused one leaves OwnerEmail as it was.
    ReadOwnerEmail();
    const QStringList arguments =
        FirmwareCheckArguments(firmwareCode, firmwareText, modelId, Globals::UILanguageID, OwnerEmail);
    return platform::Desktop::Current().StartProgram(UpdateCheckerPath(), arguments, QString());
}

}  // namespace devicesettings
