// The registry of component classes that forms may name, with what the form
// reader needs to know of each: how to create it, its published properties
// (name -> typed setter, a small stand-in for run-time type information),
// the published component fields and methods of a root class, and whether an
// object of the class may be nested inside another one.
//
// A class registers itself once, next to its code, with a ClassBuilder kept
// in a static RegisteredClass:
//
//   static const RegisteredClass registration =
//       ClassBuilder<TcdsTable>("TcdsTable", "TClientDataSet")
//           .Property("TableName", &TcdsTable::SetTableName)
//           .Property("UpdateType", &TcdsTable::SetUpdateType, UpdateMethodNames)
//           .Property("RemoteServer", &TcdsTable::SetRemoteServer)
//           .Register();
//
// The property's kind follows from the setter's argument type: String, bool,
// an integer or floating type, an enumeration or Set<E> (with their names),
// TStrings (a string list), a pointer to a component class (a reference to a
// component of the form) or an event, a std::function<void(TObject* Sender,
// ...)> such as TNotifyEvent (a method of the root with that signature). A
// setter is a member function taking one argument, a data member, or a
// callable taking the object and the value. Properties, fields and methods
// are inherited from the ancestors named at registration; names ignore
// letter case.
//
// Registering a name again hides the earlier class until the later
// registration ends (a module loaded twice registers its classes twice).
#pragma once

#include <any>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/forms/form_parser.h"
#include "platform/rtl/component.h"
#include "platform/rtl/string_list.h"

// The names of an enumeration's values, in the order of their ordinals from 0.
template <class E>
class EnumNames {
 public:
  EnumNames(std::initializer_list<const char*> names) : names_(names.begin(), names.end()) {}

  std::optional<E> Find(std::string_view name) const {
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (SameIdentifier(names_[i], name)) return static_cast<E>(i);
    return std::nullopt;
  }

 private:
  std::vector<String> names_;
};

enum class PropertyKind { String, Integer, Float, Boolean, Enumeration, Set, StringList, Reference, Event };

// What a setter may ask of the reader that runs it.
class FormContext {
 public:
  // The component of the form of that name (the root or one it owns); nil when none.
  virtual TComponent* FindFormComponent(std::string_view name) const = 0;
  // The root's published method of that name bound to the root, as the
  // std::function of its signature; empty when none.
  virtual std::any FindRootMethod(std::string_view name) const = 0;

 protected:
  ~FormContext() = default;
};

struct PropertyInfo {
  String name;
  PropertyKind kind;
  // Sets the property of a component of the class from a form value; raises
  // an Exception whose message says what is wrong with the value.
  std::function<void(TComponent& target, const FormValue& value, const FormContext& context)> set;

  // References and events name things that may come later in the form, so
  // the reader sets them once the whole form is read.
  bool Deferred() const { return kind == PropertyKind::Reference || kind == PropertyKind::Event; }
};

class ComponentClass {
 public:
  const String& Name() const { return name_; }
  const String& ParentName() const { return parentName_; }
  // The registered class of the parent name, nil for a root class or an
  // ancestor not registered (yet).
  const ComponentClass* Parent() const;

  bool CanCreate() const { return static_cast<bool>(create_); }
  // A new instance owned by `owner`; only for a class that CanCreate.
  TComponent* Create(TComponent* owner) const { return create_(owner); }
  bool IsInstance(const TComponent& component) const { return isInstance_(component); }

  // These search the class and then its ancestors.
  const PropertyInfo* FindProperty(std::string_view name) const;
  // Stores `component` in the root's published field of that name: true when
  // the class declares no such field or the component fits it, false when it
  // does not fit.
  bool AssignField(TComponent& root, std::string_view name, TComponent& component) const;
  // The root's method of that name bound to `root`, as the std::function of
  // its signature; empty when none.
  std::any BindMethod(TComponent& root, std::string_view name) const;
  // Whether objects of this class may be nested inside other objects.
  bool CanNest() const;
  // Hands `child` (of this class) its enclosing object; false when the
  // enclosing object's class does not fit.
  bool Nest(TComponent& child, TComponent& parent) const;

 private:
  template <class T>
  friend class ClassBuilder;

  struct Field {
    String name;
    std::function<bool(TComponent& root, TComponent& component)> assign;
  };
  struct Method {
    String name;
    std::function<std::any(TComponent& root)> bind;
  };

  // The first of this class and its ancestors for which `pick` gives a value.
  template <class F>
  auto Search(F pick) const -> decltype(pick(*this));

  String name_;
  String parentName_;
  std::function<TComponent*(TComponent* owner)> create_;
  bool (*isInstance_)(const TComponent&) = nullptr;
  std::vector<PropertyInfo> properties_;
  std::vector<Field> fields_;
  std::vector<Method> methods_;
  std::function<bool(TComponent& child, TComponent& parent)> nest_;
};

// Keeps a class registered for as long as it lives.
class RegisteredClass {
 public:
  explicit RegisteredClass(std::unique_ptr<ComponentClass> cls);
  RegisteredClass(RegisteredClass&& other) noexcept = default;
  RegisteredClass& operator=(RegisteredClass&&) = delete;
  ~RegisteredClass();

  const ComponentClass& Class() const { return *class_; }

 private:
  std::unique_ptr<ComponentClass> class_;
};

// The class registered under that name; nil when none.
const ComponentClass* FindComponentClass(std::string_view name);

namespace forms_detail {

// Setter shapes: a member function of one argument, a data member, or a
// callable on (object, value). Object is the class the setter belongs to,
// Arg the type it takes as declared.
template <class S>
struct SetterTraits : SetterTraits<decltype(&S::operator())> {
  template <class T, class V>
  static void Set(const S& setter, T& object, V&& value) {
    setter(object, std::forward<V>(value));
  }
};
template <class R, class L, class O, class A>
struct SetterTraits<R (L::*)(O&, A) const> {
  using Object = std::remove_cv_t<O>;
  using Arg = A;
};
template <class R, class C, class A>
struct SetterTraits<R (C::*)(A)> {
  using Object = C;
  using Arg = A;
  template <class T, class V>
  static void Set(R (C::*setter)(A), T& object, V&& value) {
    (object.*setter)(std::forward<V>(value));
  }
};
template <class R, class C, class A>
struct SetterTraits<R (C::*)(A) noexcept> : SetterTraits<R (C::*)(A)> {};
template <class A, class C>
  requires(!std::is_function_v<A>)
struct SetterTraits<A C::*> {
  using Object = C;
  using Arg = const A&;
  template <class T, class V>
  static void Set(A C::*field, T& object, V&& value) {
    object.*field = std::forward<V>(value);
  }
};

template <class A>
constexpr bool kIsCharacter = std::is_same_v<A, char> || std::is_same_v<A, wchar_t> ||
                              std::is_same_v<A, char8_t> || std::is_same_v<A, char16_t> ||
                              std::is_same_v<A, char32_t>;

template <class A>
struct IsSet : std::false_type {};
template <class E>
struct IsSet<Set<E>> : std::true_type {
  using Member = E;
};

// The value type of a setter argument, with references and const removed; a
// pointer stays a pointer.
template <class A>
using Value = std::remove_cvref_t<A>;

// Events: handlers whose first argument is the sender.
template <class A>
struct IsEvent : std::false_type {};
template <class... Args>
struct IsEvent<std::function<void(TObject*, Args...)>> : std::true_type {};

template <class A>
constexpr bool kIsComponentPointer =
    std::is_pointer_v<A> && std::is_base_of_v<TComponent, std::remove_cv_t<std::remove_pointer_t<A>>>;
template <class A>
constexpr bool kIsStrings =
    std::is_same_v<A, TStrings> || std::is_same_v<A, TStrings*> || std::is_same_v<A, const TStrings*>;

template <class V>
constexpr PropertyKind KindOf() {
  if constexpr (std::is_same_v<V, String>) return PropertyKind::String;
  else if constexpr (std::is_same_v<V, bool>) return PropertyKind::Boolean;
  else if constexpr (std::is_integral_v<V> && !kIsCharacter<V>) return PropertyKind::Integer;
  else if constexpr (std::is_floating_point_v<V>) return PropertyKind::Float;
  else if constexpr (std::is_enum_v<V>) return PropertyKind::Enumeration;
  else if constexpr (IsSet<V>::value) return PropertyKind::Set;
  else if constexpr (kIsStrings<V>) return PropertyKind::StringList;
  else if constexpr (kIsComponentPointer<V>) return PropertyKind::Reference;
  else if constexpr (IsEvent<V>::value) return PropertyKind::Event;
  else static_assert(sizeof(V) == 0, "no form property kind for this setter argument");
}

// Raise EConvertError with the reason; the reader adds where and which property.
[[noreturn]] void Refuse(String reason);
[[noreturn]] void RefuseKind(const FormValue& value, const char* expected);
bool ReadBoolean(const FormValue& value);
std::int64_t ReadInteger(const FormValue& value, std::int64_t min, std::uint64_t max);
double ReadFloat(const FormValue& value);
// The identifier of a reference or event value; empty for nil.
String ReadName(const FormValue& value);
TComponent* ReadComponent(const FormValue& value, const FormContext& context);
void ReadStrings(const FormValue& value, TStrings& into);

// The root's method that an event value names, as an event of type E; empty
// for nil. A method of another signature does not fit.
template <class E>
E ReadEvent(const FormValue& value, const FormContext& context) {
  const String name = ReadName(value);
  if (name.empty()) return {};
  const std::any method = context.FindRootMethod(name);
  if (!method.has_value()) Refuse("the root has no published method '" + name + "'");
  if (const E* handler = std::any_cast<E>(&method)) return *handler;
  Refuse("the root's method '" + name + "' does not fit the property");
}

template <class E>
E ReadEnum(const FormValue& value, const EnumNames<E>& names) {
  if (value.kind != FormValue::Kind::Identifier) RefuseKind(value, "an enumeration value");
  if (auto found = names.Find(value.text)) return *found;
  Refuse("'" + value.text + "' is not one of the property's values");
}

template <class E>
Set<E> ReadSet(const FormValue& value, const EnumNames<E>& names) {
  if (value.kind != FormValue::Kind::Set) RefuseKind(value, "a set");
  Set<E> result;
  for (const String& item : value.items) {
    auto found = names.Find(item);
    if (!found) Refuse("'" + item + "' is not a member of the property's set");
    result.Include(*found);
  }
  return result;
}

// The names a property keeps: shared enumeration names, or none.
template <class E>
const EnumNames<E>* NamesOf(const std::shared_ptr<EnumNames<E>>& names) {
  return names.get();
}
inline const void* NamesOf(const void* none) { return none; }

// Reads `value` as a V and passes it to `use`. `names` is the enumeration's
// names (a const EnumNames<E>*) for enumerations and sets, else nullptr.
template <class V, class Names, class Use>
void ReadAndUse(const FormValue& value, const FormContext& context, const Names* names, Use&& use) {
  constexpr PropertyKind kind = KindOf<V>();
  if constexpr (kind == PropertyKind::String) {
    if (value.kind != FormValue::Kind::String) RefuseKind(value, "a string");
    use(value.text);
  } else if constexpr (kind == PropertyKind::Boolean) {
    use(ReadBoolean(value));
  } else if constexpr (kind == PropertyKind::Integer) {
    constexpr auto min = static_cast<std::int64_t>(std::numeric_limits<V>::min());
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<V>::max());
    use(static_cast<V>(ReadInteger(value, min, max)));
  } else if constexpr (kind == PropertyKind::Float) {
    use(static_cast<V>(ReadFloat(value)));
  } else if constexpr (kind == PropertyKind::Enumeration) {
    use(ReadEnum(value, *names));
  } else if constexpr (kind == PropertyKind::Set) {
    use(ReadSet(value, *names));
  } else if constexpr (kind == PropertyKind::StringList) {
    TStringList list;
    ReadStrings(value, list);
    if constexpr (std::is_pointer_v<V>) {
      use(&list);
    } else {
      use(static_cast<const TStrings&>(list));
    }
  } else if constexpr (kind == PropertyKind::Reference) {
    TComponent* component = ReadComponent(value, context);
    if (!component) {
      use(static_cast<V>(nullptr));
      return;
    }
    auto* fitting = dynamic_cast<V>(component);
    if (!fitting)
      Refuse("component '" + component->Name() + "' (" + component->ClassName() +
             ") does not fit the property");
    use(fitting);
  } else {
    use(ReadEvent<V>(value, context));
  }
}

}  // namespace forms_detail

// Describes the form side of class T; Register() puts it in the registry.
template <class T>
class ClassBuilder {
 public:
  // `parent` is the registered name of T's nearest registered ancestor, empty
  // for none. Classes that can be constructed from an owner can be created
  // by forms; others (abstract ones) only lend their properties.
  explicit ClassBuilder(String name, String parent = {}) : class_(std::make_unique<ComponentClass>()) {
    class_->name_ = std::move(name);
    class_->parentName_ = std::move(parent);
    class_->isInstance_ = [](const TComponent& c) {
      if constexpr (std::is_same_v<T, TComponent>) return true;
      else return dynamic_cast<const T*>(&c) != nullptr;
    };
    if constexpr (std::is_constructible_v<T, TComponent*> && !std::is_abstract_v<T>)
      class_->create_ = [](TComponent* owner) -> TComponent* { return NewObject<T>(owner); };
  }

  template <class Setter>
  ClassBuilder& Property(String name, Setter setter) {
    return AddProperty(std::move(name), std::move(setter), static_cast<const void*>(nullptr));
  }
  // An enumeration or Set<E> property with the names of E's values.
  template <class Setter, class E>
  ClassBuilder& Property(String name, Setter setter, const EnumNames<E>& names) {
    return AddProperty(std::move(name), std::move(setter), std::make_shared<EnumNames<E>>(names));
  }

  // A published component field of a root of class T: the component of that
  // name in the form is stored in it.
  template <class C>
  ClassBuilder& Component(String name, C* T::*field) {
    class_->fields_.push_back({std::move(name), [field](TComponent& root, TComponent& component) {
                                 T* self = dynamic_cast<T*>(&root);
                                 C* fitting = dynamic_cast<C*>(&component);
                                 if (!self || !fitting) return false;
                                 self->*field = fitting;
                                 return true;
                               }});
    return *this;
  }

  // A published method of a root of class T, for the event properties of
  // its signature (TNotifyEvent for a method of the sender alone).
  template <class C, class... Args>
    requires std::is_base_of_v<C, T>
  ClassBuilder& Method(String name, void (C::*method)(TObject* Sender, Args... args)) {
    class_->methods_.push_back({std::move(name), [method](TComponent& root) -> std::any {
                                  T* self = dynamic_cast<T*>(&root);
                                  if (!self) return {};
                                  return std::function<void(TObject*, Args...)>(
                                      [self, method](TObject* Sender, Args... args) {
                                        (self->*method)(Sender, std::forward<Args>(args)...);
                                      });
                                }});
    return *this;
  }

  // Lets objects of class T be nested in an object of class P (or derived),
  // which `setParent` receives before the nested object's properties are set.
  template <class P>
  ClassBuilder& NestsIn(void (T::*setParent)(P*)) {
    class_->nest_ = [setParent](TComponent& child, TComponent& parent) {
      T* self = dynamic_cast<T*>(&child);
      P* fitting = dynamic_cast<P*>(&parent);
      if (!self || !fitting) return false;
      (self->*setParent)(fitting);
      return true;
    };
    return *this;
  }

  RegisteredClass Register() { return RegisteredClass(std::move(class_)); }

 private:
  template <class Setter, class Names>
  ClassBuilder& AddProperty(String name, Setter setter, Names names) {
    using Traits = forms_detail::SetterTraits<Setter>;
    using V = forms_detail::Value<typename Traits::Arg>;
    static_assert(std::is_base_of_v<typename Traits::Object, T>, "the setter is not one of the class's");
    constexpr PropertyKind kind = forms_detail::KindOf<V>();
    constexpr bool needsNames = kind == PropertyKind::Enumeration || kind == PropertyKind::Set;
    static_assert(needsNames != std::is_same_v<Names, const void*>,
                  "enumeration and set properties take the names of their values, others none");
    class_->properties_.push_back(
        {std::move(name), kind,
         [setter = std::move(setter), names](TComponent& target, const FormValue& value,
                                             const FormContext& context) {
           T* object = dynamic_cast<T*>(&target);
           if (!object) forms_detail::Refuse("the component is not of the property's class");
           auto use = [&](auto&& v) { Traits::Set(setter, *object, std::forward<decltype(v)>(v)); };
           forms_detail::ReadAndUse<V>(value, context, forms_detail::NamesOf(names), use);
         }});
    return *this;
  }

  std::unique_ptr<ComponentClass> class_;
};
