// Field and index definitions: the structure of a data set apart from its
// field objects. A client data set is created from its field definitions,
// builds its local indexes from its index definitions, and reports both back
// after loading a data packet (Update refreshes them from the data set).
#pragma once

#include <memory>
#include <vector>

#include "platform/db/field_types.h"
#include "platform/rtl/text_types.h"

class TDataSet;
class TComponent;
class TField;

enum TFieldAttribute { faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed };
using TFieldAttributes = Set<TFieldAttribute>;

class TFieldDef {
 public:
  TFieldDef() = default;
  TFieldDef(String name, TFieldType type, int size, bool required)
      : Name(std::move(name)), DataType(type), Size(size) {
    SetRequired(required);
  }
  String Name;
  TFieldType DataType = ftUnknown;
  int Size = 0;
  int Precision = 0;
  TFieldAttributes Attributes;
  // 1-based position in the definitions.
  int FieldNo = 0;

  bool Required() const { return Attributes.Contains(faRequired); }
  void SetRequired(bool r) {
    if (r) Attributes.Include(faRequired);
    else Attributes.Exclude(faRequired);
  }
  // A field of the data set's class for this type, named, sized and attached
  // to DataSet, owned by AOwner.
  TField* CreateField(TComponent* AOwner, TDataSet* DataSet) const;
};

class TFieldDefs {
 public:
  explicit TFieldDefs(TDataSet* owner) : owner_(owner) {}
  int Count() const { return int(items_.size()); }
  // Raises EListError "List index out of bounds (%d)" for a bad index.
  TFieldDef& Items(int index) const;
  TFieldDef& operator[](int index) const { return Items(index); }
  TFieldDef& Add(const String& name, TFieldType type, int size = 0, bool required = false);
  TFieldDef& AddFieldDef();
  // Ignoring letter case; -1 when absent.
  int IndexOf(const String& name) const;
  // Raises EDatabaseError "Field '%s' not found" when absent.
  TFieldDef& Find(const String& name) const;
  void Clear() { items_.clear(); }
  void Delete(int index);
  // Replaces the definitions by copies of Source's, in its order: names,
  // types, sizes, precision and attributes; positions follow the order.
  // The copies are independent of Source; assigning the definitions to
  // themselves changes nothing.
  void Assign(const TFieldDefs& Source);
  // Refreshes the definitions from the data set's data.
  void Update();

 private:
  TDataSet* owner_;
  std::vector<std::unique_ptr<TFieldDef>> items_;
};

class TIndexDef {
 public:
  String Name;
  String Fields;         // ";"-separated
  String DescFields;     // fields of Fields that sort descending
  String CaseInsFields;  // fields of Fields compared without regard to case
  TIndexOptions Options;
  int GroupingLevel = 0;
};

class TIndexDefs {
 public:
  explicit TIndexDefs(TDataSet* owner) : owner_(owner) {}
  int Count() const { return int(items_.size()); }
  TIndexDef& Items(int index) const;
  TIndexDef& operator[](int index) const { return Items(index); }
  TIndexDef& Add(const String& name, const String& fields, TIndexOptions options);
  TIndexDef& AddIndexDef();
  int IndexOf(const String& name) const;
  // Raises EDatabaseError "Index '%s' not found" when absent.
  TIndexDef& Find(const String& name) const;
  // The first index whose leading fields are `fields` (ignoring letter case),
  // or nullptr.
  TIndexDef* GetIndexForFields(const String& fields, bool caseInsensitive) const;
  void Clear() { items_.clear(); }
  void Delete(int index);
  // Refreshes the definitions from the data set's indexes.
  void Update();

 private:
  TDataSet* owner_;
  std::vector<std::unique_ptr<TIndexDef>> items_;
};
