// Builds the form of a page variant at build time: merges the changes of
// "<Variant>.variant.ui" into its family's form, which the variant form
// names and which lies beside it, writes the whole form (shipped beside the
// executable as "<Variant>.ui") and the header "variant_<Variant>.h" that
// makes the page so at run time (see Tour/Base/FormVariant.h).
//
//   MakeVariantForm <Variant>.variant.ui <Variant>.ui variant_<Variant>.h
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHashSeed>
#include <cstdio>
#include <stdexcept>

#include "FormVariant.h"

namespace {

QString ReadText(const QString& FileName) {
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + FileName.toStdString());
  return QString::fromUtf8(file.readAll());
}

// Writes Text unless the file holds it already, so that an unchanged form
// rebuilds nothing that includes its header.
void WriteText(const QString& FileName, const QString& Text) {
  const QByteArray bytes = Text.toUtf8();
  QFile current(FileName);
  if (current.open(QIODevice::ReadOnly) && current.readAll() == bytes) return;
  current.close();
  QDir().mkpath(QFileInfo(FileName).absolutePath());
  QFile file(FileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
    throw std::runtime_error("cannot write " + FileName.toStdString());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: MakeVariantForm <Variant>.variant.ui <Variant>.ui variant_<Variant>.h\n");
    return 2;
  }
  // The merged form lists attributes in the order of Qt's hash: the same in
  // every build.
  QHashSeed::setDeterministicGlobalSeed();
  const QString variantFile = QString::fromLocal8Bit(argv[1]);
  try {
    const QString variant = ReadText(variantFile);
    const QString family = ReadText(QFileInfo(variantFile).dir().filePath(Demo::FamilyFormName(variant)));
    WriteText(QString::fromLocal8Bit(argv[2]), Demo::MergeFormVariant(family, variant));
    WriteText(QString::fromLocal8Bit(argv[3]), Demo::FormVariantHeader(family, variant));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
