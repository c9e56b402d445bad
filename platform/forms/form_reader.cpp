#include "platform/forms/form_reader.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/forms/class_registry.h"

namespace {

class FormReader final : public FormContext {
 public:
  FormReader(TComponent& root, std::string_view source) : root_(root), source_(source) {}

  void Read(const FormObject& form) {
    rootClass_ = &ClassOf(form);
    if (!rootClass_->IsInstance(root_))
      Fail(form.position, "a " + root_.ClassName() + " cannot be read as a " + form.className);
    formName_ = form.name;
    Begin(root_);
    Guard(form.position, form.className, "Name", [&] { root_.SetName(UniqueRootName(form.name)); });
    ReadProperties(root_, *rootClass_, form);
    for (const FormObject& child : form.children) ReadObject(child, root_);
    for (const Deferred& d : deferred_) Set(*d.target, *d.info, *d.property, *d.className);
    for (TComponent* c : loaded_) c->EndReading();
    for (TComponent* c : loaded_) c->Loaded();
  }

  TComponent* FindFormComponent(std::string_view name) const override {
    if (SameIdentifier(name, formName_) || SameIdentifier(name, root_.Name())) return &root_;
    return root_.FindComponent(String(name));
  }

  std::any FindRootMethod(std::string_view name) const override {
    return rootClass_->BindMethod(root_, name);
  }

 private:
  struct Deferred {
    TComponent* target;
    const PropertyInfo* info;
    const FormProperty* property;
    const String* className;
  };

  [[noreturn]] void Fail(FormPosition at, String reason) const {
    throw EFormError(source_, at, std::move(reason));
  }

  // Runs `action`, turning a failure into an EFormError at `at` that names
  // the class and property. The silent abort passes through unchanged.
  template <class F>
  void Guard(FormPosition at, const String& className, std::string_view property, F action) const {
    try {
      action();
    } catch (const EFormError&) {
      throw;
    } catch (const EAbort&) {
      throw;
    } catch (const Exception& e) {
      Fail(at, className + "." + String(property) + ": " + e.Message());
    }
  }

  const ComponentClass& ClassOf(const FormObject& obj) const {
    const ComponentClass* cls = FindComponentClass(obj.className);
    if (!cls) Fail(obj.position, "unknown class '" + obj.className + "'");
    return *cls;
  }

  void Begin(TComponent& component) {
    component.BeginLoading();
    loaded_.push_back(&component);
  }

  // The form's name, or the first of name_1, name_2, ... that no other
  // component of the root's owner has.
  String UniqueRootName(const String& name) const {
    const TComponent* owner = root_.Owner();
    const auto taken = [&](const String& candidate) {
      const TComponent* other = owner ? owner->FindComponent(candidate) : nullptr;
      return other && other != &root_;
    };
    String candidate = name;
    for (int i = 1; taken(candidate); ++i) candidate = name + "_" + std::to_string(i);
    return candidate;
  }

  void ReadObject(const FormObject& obj, TComponent& enclosing) {
    const ComponentClass& cls = ClassOf(obj);
    TComponent& component = obj.inherited ? Existing(obj, cls) : Created(obj, cls);
    if (&enclosing != &root_) {
      if (!cls.CanNest())
        Fail(obj.position, "a " + obj.className + " cannot be nested inside another object");
      bool nested = false;
      Guard(obj.position, obj.className, "Parent", [&] { nested = cls.Nest(component, enclosing); });
      if (!nested)
        Fail(obj.position, "a " + obj.className + " cannot be nested inside '" + enclosing.Name() +
                               "' (" + enclosing.ClassName() + ")");
    }
    if (!rootClass_->AssignField(root_, obj.name, component))
      Fail(obj.position, "'" + obj.name + "' (" + obj.className +
                             ") does not fit the published field of that name");
    ReadProperties(component, cls, obj);
    for (const FormObject& child : obj.children) ReadObject(child, component);
  }

  TComponent& Existing(const FormObject& obj, const ComponentClass& cls) {
    TComponent* component = root_.FindComponent(obj.name);
    if (!component) Fail(obj.position, "no inherited component '" + obj.name + "'");
    if (!cls.IsInstance(*component))
      Fail(obj.position, "inherited component '" + obj.name + "' is not a " + obj.className);
    Begin(*component);
    return *component;
  }

  TComponent& Created(const FormObject& obj, const ComponentClass& cls) {
    if (!cls.CanCreate()) Fail(obj.position, "class '" + obj.className + "' cannot be created");
    TComponent* component = nullptr;
    Guard(obj.position, obj.className, "Create", [&] { component = cls.Create(&root_); });
    Begin(*component);
    Guard(obj.position, obj.className, "Name", [&] { component->SetName(obj.name); });
    return *component;
  }

  void ReadProperties(TComponent& component, const ComponentClass& cls, const FormObject& obj) {
    for (const FormProperty& property : obj.properties) {
      const PropertyInfo* info = cls.FindProperty(property.name);
      if (!info)
        Fail(property.position,
             "class '" + obj.className + "' has no property '" + property.name + "'");
      if (info->Deferred()) {
        deferred_.push_back({&component, info, &property, &obj.className});
      } else {
        Set(component, *info, property, obj.className);
      }
    }
  }

  void Set(TComponent& component, const PropertyInfo& info, const FormProperty& property,
           const String& className) const {
    Guard(property.value.position, className, info.name,
          [&] { info.set(component, property.value, *this); });
  }

  TComponent& root_;
  String source_;
  const ComponentClass* rootClass_ = nullptr;
  String formName_;
  std::vector<TComponent*> loaded_;
  std::vector<Deferred> deferred_;
};

struct Resources {
  std::mutex mutex;
  std::vector<const FormResource*> items;
};

Resources& TheResources() {
  static Resources resources;
  return resources;
}

}  // namespace

void ReadForm(TComponent& root, std::string_view text, std::string_view source) {
  const FormObject form = ParseForm(text, source);
  FormReader(root, source).Read(form);
}

FormResource::FormResource(String name, std::string_view text) : name_(std::move(name)), text_(text) {
  Resources& resources = TheResources();
  std::lock_guard lock(resources.mutex);
  resources.items.push_back(this);
}

FormResource::~FormResource() {
  Resources& resources = TheResources();
  std::lock_guard lock(resources.mutex);
  std::erase(resources.items, this);
}

void ReadFormResource(TComponent& root, std::string_view name) {
  std::string_view text;
  {
    Resources& resources = TheResources();
    std::lock_guard lock(resources.mutex);
    auto found = std::find_if(resources.items.rbegin(), resources.items.rend(),
                              [&](const FormResource* r) { return SameIdentifier(r->Name(), name); });
    if (found == resources.items.rend()) throw EReadError("Resource " + String(name) + " not found");
    text = (*found)->Text();
  }
  ReadForm(root, text, name);
}
