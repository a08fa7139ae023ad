/*
 * Keeps a message's fields in a vector searched from the front by name. The typed Add calls wrap
 * their argument in the Value alternative that goes with their type code and pass it to Add; the
 * typed Find calls look it up through Find and unwrap the same alternative. Values enter a field
 * through Add alone, which refuses a second type under a name, so the std::get after a successful
 * Find always meets the alternative it names. A new value type needs the same pairing of type code
 * and alternative on both sides.
 */
#include "platform/app/Message.h"

#include <cstring>

// A new field is made only after the whole vector has been searched, so names stay unique and the
// first match in the other loops is the only one. A field also gets its first value right here, so
// none is ever left without values.
status_t BMessage::Add(const char* name, type_code type, Value value) {
  if (name == nullptr) return B_BAD_VALUE;
  for (Field& field : fields_) {
    if (field.name != name) continue;
    if (field.type != type) return B_BAD_TYPE;
    field.values.push_back(std::move(value));
    return B_OK;
  }
  fields_.push_back(Field{name, type, {}});
  fields_.back().values.push_back(std::move(value));
  return B_OK;
}

// On success *value points into the field's own storage, so it holds only until the fields change;
// the callers here copy from it at once.
status_t BMessage::Find(const char* name, type_code type, int32 index, const Value** value) const {
  if (name == nullptr) return B_BAD_VALUE;
  for (const Field& field : fields_) {
    if (field.name != name) continue;
    if (field.type != type) return B_BAD_TYPE;
    // The size is cast so that the comparison is signed. With two values, 0 and 1 pass, while 2
    // and -1 give B_BAD_INDEX.
    if (index < 0 || index >= static_cast<int32>(field.values.size())) return B_BAD_INDEX;
    *value = &field.values[index];
    return B_OK;
  }
  return B_NAME_NOT_FOUND;
}

status_t BMessage::AddPointer(const char* name, const void* pointer) {
  return Add(name, B_POINTER_TYPE, Value(std::in_place_type<const void*>, pointer));
}
status_t BMessage::AddRef(const char* name, const entry_ref* ref) {
  // Checked here because the next line dereferences it to store a copy.
  if (ref == nullptr) return B_BAD_VALUE;
  return Add(name, B_REF_TYPE, Value(std::in_place_type<entry_ref>, *ref));
}
status_t BMessage::AddInt32(const char* name, int32 value) {
  return Add(name, B_INT32_TYPE, Value(std::in_place_type<int32>, value));
}
status_t BMessage::AddInt64(const char* name, int64 value) {
  return Add(name, B_INT64_TYPE, Value(std::in_place_type<int64>, value));
}
status_t BMessage::AddBool(const char* name, bool value) {
  return Add(name, B_BOOL_TYPE, Value(std::in_place_type<bool>, value));
}
status_t BMessage::AddFloat(const char* name, float value) {
  return Add(name, B_FLOAT_TYPE, Value(std::in_place_type<float>, value));
}
status_t BMessage::AddString(const char* name, const char* string) {
  if (string == nullptr) return B_BAD_VALUE;
  // Naming std::string matters: a bare const char* would convert to the const void* alternative
  // and store the address instead of the text.
  return Add(name, B_STRING_TYPE, Value(std::in_place_type<std::string>, string));
}

status_t BMessage::FindPointer(const char* name, void** pointer) const {
  return FindPointer(name, 0, pointer);
}
status_t BMessage::FindPointer(const char* name, int32 index, void** pointer) const {
  const Value* v = nullptr;
  status_t s = Find(name, B_POINTER_TYPE, index, &v);
  // A null output is allowed and turns the call into a mere check. The const that AddPointer put
  // on is taken off again here.
  if (s == B_OK && pointer != nullptr) *pointer = const_cast<void*>(std::get<const void*>(*v));
  return s;
}
status_t BMessage::FindRef(const char* name, entry_ref* ref) const { return FindRef(name, 0, ref); }
status_t BMessage::FindRef(const char* name, int32 index, entry_ref* ref) const {
  const Value* v = nullptr;
  status_t s = Find(name, B_REF_TYPE, index, &v);
  if (s == B_OK && ref != nullptr) *ref = std::get<entry_ref>(*v);
  return s;
}
status_t BMessage::FindInt32(const char* name, int32* value) const {
  return FindInt32(name, 0, value);
}
status_t BMessage::FindInt32(const char* name, int32 index, int32* value) const {
  const Value* v = nullptr;
  status_t s = Find(name, B_INT32_TYPE, index, &v);
  if (s == B_OK && value != nullptr) *value = std::get<int32>(*v);
  return s;
}
status_t BMessage::FindInt64(const char* name, int64* value) const {
  return FindInt64(name, 0, value);
}
status_t BMessage::FindInt64(const char* name, int32 index, int64* value) const {
  const Value* v = nullptr;
  status_t s = Find(name, B_INT64_TYPE, index, &v);
  if (s == B_OK && value != nullptr) *value = std::get<int64>(*v);
  return s;
}
status_t BMessage::FindBool(const char* name, bool* value) const { return FindBool(name, 0, value); }
status_t BMessage::FindBool(const char* name, int32 index, bool* value) const {
  const Value* v = nullptr;
  status_t s = Find(name, B_BOOL_TYPE, index, &v);
  if (s == B_OK && value != nullptr) *value = std::get<bool>(*v);
  return s;
}
status_t BMessage::FindFloat(const char* name, float* value) const {
  return FindFloat(name, 0, value);
}
status_t BMessage::FindFloat(const char* name, int32 index, float* value) const {
  const Value* v = nullptr;
  status_t s = Find(name, B_FLOAT_TYPE, index, &v);
  if (s == B_OK && value != nullptr) *value = std::get<float>(*v);
  return s;
}
status_t BMessage::FindString(const char* name, const char** string) const {
  return FindString(name, 0, string);
}
status_t BMessage::FindString(const char* name, int32 index, const char** string) const {
  const Value* v = nullptr;
  status_t s = Find(name, B_STRING_TYPE, index, &v);
  // Hands out the characters of the stored string, not a copy.
  if (s == B_OK && string != nullptr) *string = std::get<std::string>(*v).c_str();
  return s;
}

// Either output may be null; HasField passes null for both.
status_t BMessage::GetInfo(const char* name, type_code* type, int32* count) const {
  if (name == nullptr) return B_BAD_VALUE;
  for (const Field& field : fields_) {
    if (field.name != name) continue;
    if (type != nullptr) *type = field.type;
    if (count != nullptr) *count = static_cast<int32>(field.values.size());
    return B_OK;
  }
  return B_NAME_NOT_FOUND;
}

bool BMessage::HasField(const char* name) const { return GetInfo(name, nullptr, nullptr) == B_OK; }

// Counts fields, not values: two refs under one name count as one.
int32 BMessage::CountNames(type_code type) const {
  int32 count = 0;
  for (const Field& field : fields_) {
    if (type == B_ANY_TYPE || field.type == type) ++count;
  }
  return count;
}

status_t BMessage::RemoveName(const char* name) {
  if (name == nullptr) return B_BAD_VALUE;
  for (auto it = fields_.begin(); it != fields_.end(); ++it) {
    if (it->name != name) continue;
    // Erasing invalidates the iterator, so the loop must end here.
    fields_.erase(it);
    return B_OK;
  }
  return B_NAME_NOT_FOUND;
}

// Drops the fields but leaves `what` as it is.
void BMessage::MakeEmpty() { fields_.clear(); }
