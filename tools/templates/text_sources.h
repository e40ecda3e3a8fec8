#pragma once
// The text sources of the shipped templates and the sample log (data/templates/):
// tab-separated tables with a header line ('#' starts a comment line) and the sample
// log's description in JSON.
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <vector>

namespace templates {

struct TsvTable {
    QString file;
    QStringList header;
    std::vector<QStringList> rows;  // each as long as the header

    int Column(const QString& name) const { return header.indexOf(name); }
};

struct Sources {
    TsvTable countries;        // COUNTRYNAME
    TsvTable dcProperties;     // MODELID MODELNAME MANUFACTURING MAXDEPTH MAXATRBG
    TsvTable importedDc;       // MODELID MODELNAME MANUFACTURING DCRID
    TsvTable factorySettings;  // COLUMN, then one column per model ID
    TsvTable lists;            // TABLE COLUMN VALUE
    QJsonObject sampleLog;
};

// Reads every source of the folder. Each problem found is added to errors (file and
// line named); the result is only to be used when errors stayed empty.
Sources ReadSources(const QString& folder, QStringList& errors);

}  // namespace templates
