// Throwaway stand-in for the core implementations, only to run tests locally.
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include "platform/foundation/format.h"
#include "platform/foundation/object.h"
namespace platform {
Dictionary::Dictionary(std::initializer_list<Entry> e) { for (auto& x : e) set(x.first, x.second); }
const Value* Dictionary::find(std::string_view k) const { for (auto& e : entries_) if (e.first == k) return &e.second; return nullptr; }
Value* Dictionary::find(std::string_view k) { for (auto& e : entries_) if (e.first == k) return &e.second; return nullptr; }
const Value& Dictionary::get(std::string_view k) const { static const Value n; auto* v = find(k); return v ? *v : n; }
void Dictionary::set(std::string_view k, Value v) { if (auto* p = find(k)) *p = std::move(v); else entries_.emplace_back(std::string(k), std::move(v)); }
bool Dictionary::erase(std::string_view k) { for (auto it = entries_.begin(); it != entries_.end(); ++it) if (it->first == k) { entries_.erase(it); return true; } return false; }
bool Dictionary::operator==(const Dictionary& o) const { return entries_ == o.entries_; }
Value::Value(Ref<Object> o) : v_(std::move(o)) { if (!std::get<Ref<Object>>(v_)) v_ = std::monostate{}; }
const Array* Value::asArray() const { auto p = std::get_if<std::shared_ptr<Array>>(&v_); return p ? p->get() : nullptr; }
const Dictionary* Value::asDictionary() const { auto p = std::get_if<std::shared_ptr<Dictionary>>(&v_); return p ? p->get() : nullptr; }
Object* Value::asObject() const { auto p = std::get_if<Ref<Object>>(&v_); return p ? p->get() : nullptr; }
bool Value::boolValue() const {
  if (auto b = asBool()) return *b; if (auto i = asInteger()) return *i != 0; if (auto r = asReal()) return *r != 0;
  if (auto s = asString()) { size_t i = 0; while (i < s->size() && isspace((unsigned char)(*s)[i])) ++i; if (i < s->size() && ((*s)[i]=='+'||(*s)[i]=='-')) ++i; while (i < s->size() && (*s)[i]=='0') ++i; if (i>=s->size()) return false; char c=(*s)[i]; return c=='Y'||c=='y'||c=='T'||c=='t'||(c>='1'&&c<='9'); }
  return false; }
std::int64_t Value::integerValue() const { if (auto b = asBool()) return *b; if (auto i = asInteger()) return *i; if (auto r = asReal()) return (std::int64_t)*r; if (auto s = asString()) return strtoll(s->c_str(), nullptr, 10); return 0; }
double Value::doubleValue() const { if (auto r = asReal()) return *r; if (auto s = asString()) return strtod(s->c_str(), nullptr); return (double)integerValue(); }
std::string Value::stringValue() const { if (auto s = asString()) return *s; if (auto b = asBool()) return *b ? "1" : "0"; if (auto i = asInteger()) return std::to_string(*i); if (auto r = asReal()) { char b[64]; snprintf(b, 64, "%.17g", *r); return b; } if (auto o = asObject()) return o->description(); return ""; }
std::string Value::description() const { if (isNull()) return "(null)"; if (auto a = asArray()) { std::string s="("; for (auto& e:*a) s+=e.description()+","; return s+")"; } if (auto d = asDictionary()) { std::string s="{"; for (auto& e:*d) s+=e.first+"="+e.second.description()+";"; return s+"}"; } if (auto d = asData()) return "<data " + std::to_string(d->size()) + ">"; if (auto d = asDate()) return "date " + std::to_string(d->secondsSince1970); return stringValue(); }
bool Value::operator==(const Value& o) const {
  if (isNumber() && o.isNumber()) return doubleValue() == o.doubleValue();
  if (kind() != o.kind()) return false;
  switch (kind()) { case Kind::Null: return true; case Kind::String: return *asString()==*o.asString(); case Kind::Data: return *asData()==*o.asData(); case Kind::Date: return *asDate()==*o.asDate(); case Kind::Array: return *asArray()==*o.asArray(); case Kind::Dictionary: return *asDictionary()==*o.asDictionary(); case Kind::Object: return asObject()==o.asObject(); default: return false; } }
void retainObject(const Object* o) noexcept { o->refs_.fetch_add(1); }
void releaseObject(const Object* o) noexcept { if (o->refs_.fetch_sub(1) == 1) delete o; }
struct Selector::Entry { std::string name; };
Selector::Selector(std::string_view n) { static std::mutex m; static std::map<std::string, Entry*, std::less<>> t; std::lock_guard l(m); auto it = t.find(n); if (it == t.end()) it = t.emplace(std::string(n), new Entry{std::string(n)}).first; entry_ = it->second; }
const std::string& Selector::name() const { static std::string e; return entry_ ? entry_->name : e; }
PlatformException::PlatformException(std::string n, std::string r, Dictionary u) : name_(std::move(n)), reason_(std::move(r)), userInfo_(std::move(u)) {}
void raise(std::string n, std::string r) { throw PlatformException(std::move(n), std::move(r)); }
bool Class::isSubclassOf(const Class& o) const { for (auto c = this; c; c = c->super_) if (c == &o) return true; return false; }
const Class::Method* Class::findMethod(Selector s) const { for (auto c = this; c; c = c->super_) { auto it = c->methods_.find(s); if (it != c->methods_.end()) return &it->second; } return nullptr; }
const Class::Getter* Class::findGetter(std::string_view k) const { for (auto c = this; c; c = c->super_) { auto it = c->getters_.find(k); if (it != c->getters_.end()) return &it->second; } return nullptr; }
const Class& Class::registerClass(Class* c) { return *c; }
const Class& Object::staticClass() { static Class* c = new Class("Object", nullptr); return *c; }
std::string Object::description() const { return "<" + isa().name() + ">"; }
bool Object::respondsToSelector(Selector s) const { return isa().findMethod(s); }
Value Object::perform(Selector s, std::span<const Value> a) { auto m = isa().findMethod(s); if (!m) raise("x", "no method " + s.name()); return (*m)(*this, a); }
Value Object::valueForKey(std::string_view k) const { auto g = isa().findGetter(k); if (!g) raise("x", "no key"); return (*g)(*this); }
void Object::setValueForKey(std::string_view, const Value&) {}
Value Object::valueForUndefinedKey(std::string_view) const { return {}; }
void Object::setValueForUndefinedKey(std::string_view, const Value&) {}
std::string formatv(std::string_view f, std::initializer_list<FormatArg> args) {
  std::string out; auto it = args.begin();
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') { out += f[i]; continue; }
    size_t j = i + 1; std::string spec = "%"; while (j < f.size() && strchr("0123456789-+ l", f[j])) { if (f[j] != 'l') spec += f[j]; ++j; }
    char c = f[j]; i = j;
    if (c == '%') { out += '%'; continue; }
    if (it == args.end()) { out += "(null)"; continue; }
    const FormatArg& a = *it++;
    char b[128];
    if (c == '@' || c == 's') out += a.value().description();
    else if (c == 'd' || c == 'i') { snprintf(b, 128, (spec + "lld").c_str(), (long long)a.value().integerValue()); out += b; }
    else if (c == 'x' || c == 'u') { snprintf(b, 128, (spec + "ll" + c).c_str(), (unsigned long long)a.value().integerValue()); out += b; }
    else out += a.value().description();
  }
  return out; }
}
namespace platform { char* program_invocation_short_name = ::program_invocation_short_name; }
