#include "platform/forms/class_registry.h"

#include <algorithm>
#include <mutex>

namespace {

// Registered classes by name; the last registration of a name is the live one.
struct Registry {
  std::mutex mutex;
  std::vector<const ComponentClass*> classes;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// Ancestor chains are short; a cycle in misregistered parent names ends here.
constexpr int kMaxAncestors = 64;

}  // namespace

const ComponentClass* FindComponentClass(std::string_view name) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto found = std::find_if(registry.classes.rbegin(), registry.classes.rend(),
                            [&](const ComponentClass* c) { return SameIdentifier(c->Name(), name); });
  return found == registry.classes.rend() ? nullptr : *found;
}

RegisteredClass::RegisteredClass(std::unique_ptr<ComponentClass> cls) : class_(std::move(cls)) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.classes.push_back(class_.get());
}

RegisteredClass::~RegisteredClass() {
  if (!class_) return;
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  std::erase(registry.classes, class_.get());
}

const ComponentClass* ComponentClass::Parent() const {
  return parentName_.empty() ? nullptr : FindComponentClass(parentName_);
}

template <class F>
auto ComponentClass::Search(F pick) const -> decltype(pick(*this)) {
  const ComponentClass* cls = this;
  for (int depth = 0; cls && depth < kMaxAncestors; ++depth, cls = cls->Parent())
    if (auto found = pick(*cls)) return found;
  return {};
}

namespace {

template <class Item>
const Item* Named(const std::vector<Item>& items, std::string_view name) {
  auto found = std::find_if(items.begin(), items.end(),
                            [&](const Item& item) { return SameIdentifier(item.name, name); });
  return found == items.end() ? nullptr : &*found;
}

}  // namespace

const PropertyInfo* ComponentClass::FindProperty(std::string_view name) const {
  return Search([&](const ComponentClass& c) { return Named(c.properties_, name); });
}

bool ComponentClass::AssignField(TComponent& root, std::string_view name, TComponent& component) const {
  const Field* field = Search([&](const ComponentClass& c) { return Named(c.fields_, name); });
  return !field || field->assign(root, component);
}

std::any ComponentClass::BindMethod(TComponent& root, std::string_view name) const {
  const Method* method = Search([&](const ComponentClass& c) { return Named(c.methods_, name); });
  return method ? method->bind(root) : std::any();
}

bool ComponentClass::CanNest() const {
  return Search([](const ComponentClass& c) { return c.nest_ ? &c.nest_ : nullptr; }) != nullptr;
}

bool ComponentClass::Nest(TComponent& child, TComponent& parent) const {
  const auto* nest = Search([](const ComponentClass& c) { return c.nest_ ? &c.nest_ : nullptr; });
  return nest && (*nest)(child, parent);
}

namespace forms_detail {

void Refuse(String reason) { throw EConvertError(std::move(reason)); }

void RefuseKind(const FormValue& value, const char* expected) {
  Refuse(String("expects ") + expected + ", not " + DescribeValueKind(value.kind));
}

bool ReadBoolean(const FormValue& value) {
  if (value.kind == FormValue::Kind::Identifier) {
    if (SameIdentifier(value.text, "True")) return true;
    if (SameIdentifier(value.text, "False")) return false;
  }
  RefuseKind(value, "True or False");
}

std::int64_t ReadInteger(const FormValue& value, std::int64_t min, std::uint64_t max) {
  if (value.kind != FormValue::Kind::Integer) RefuseKind(value, "an integer");
  const bool fits = value.integer < 0 ? value.integer >= min
                                      : static_cast<std::uint64_t>(value.integer) <= max;
  if (!fits)
    Refuse(std::to_string(value.integer) + " is out of the range " + std::to_string(min) + ".." +
           std::to_string(max));
  return value.integer;
}

double ReadFloat(const FormValue& value) {
  if (value.kind == FormValue::Kind::Float) return value.number;
  if (value.kind == FormValue::Kind::Integer) return static_cast<double>(value.integer);
  RefuseKind(value, "a number");
}

String ReadName(const FormValue& value) {
  if (value.kind != FormValue::Kind::Identifier) RefuseKind(value, "a name or nil");
  return SameIdentifier(value.text, "nil") ? String() : value.text;
}

TComponent* ReadComponent(const FormValue& value, const FormContext& context) {
  const String name = ReadName(value);
  if (name.empty()) return nullptr;
  TComponent* component = context.FindFormComponent(name);
  if (!component) Refuse("the form has no component '" + name + "'");
  return component;
}

void ReadStrings(const FormValue& value, TStrings& into) {
  if (value.kind != FormValue::Kind::List) RefuseKind(value, "a list of strings");
  for (const String& item : value.items) into.Add(item);
}

}  // namespace forms_detail
