#pragma once
// The model template DC.tpl: the dive computer models the program knows, their
// factory settings, the dive computers DL7 files may name and the country list. It
// ships enciphered in the Tpls folder; a reader gets a deciphered copy in a private
// temporary file that exists only while the reader holds this object.
#include <QString>
#include <memory>

class QTemporaryFile;

namespace db {
class Database;
}

namespace logstore {

class ModelTemplate {
public:
    // The shipped template file.
    static QString Path();

    // Deciphers the template and opens the copy for reading. Throws db::DbError when
    // the template is missing or the copy does not open, and the cipher's error when
    // it cannot be read; no copy is left behind then.
    ModelTemplate();
    ~ModelTemplate();
    ModelTemplate(const ModelTemplate&) = delete;
    ModelTemplate& operator=(const ModelTemplate&) = delete;

    db::Database& database() { return *db_; }

private:
    std::unique_ptr<QTemporaryFile> copy_;
    std::unique_ptr<db::Database> db_;
};

}  // namespace logstore
