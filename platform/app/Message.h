// BMessage: a command code (`what`) and named fields, each holding one or more values of one
// type. Copying a message copies every field; pointer fields copy the pointer, never what it
// points to. Find calls give B_NAME_NOT_FOUND for a missing name, B_BAD_TYPE for a name that
// holds another type and B_BAD_INDEX past the last value, and leave the output untouched then.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "platform/storage/Entry.h"
#include "platform/support/SupportDefs.h"

using type_code = uint32;

constexpr type_code B_ANY_TYPE = 0x414E5954;      // 'ANYT'
constexpr type_code B_BOOL_TYPE = 0x424F4F4C;     // 'BOOL'
constexpr type_code B_INT32_TYPE = 0x4C4F4E47;    // 'LONG'
constexpr type_code B_INT64_TYPE = 0x4C4C4E47;    // 'LLNG'
constexpr type_code B_FLOAT_TYPE = 0x464C4F54;    // 'FLOT'
constexpr type_code B_STRING_TYPE = 0x43535452;   // 'CSTR'
constexpr type_code B_POINTER_TYPE = 0x504E5452;  // 'PNTR'
constexpr type_code B_REF_TYPE = 0x52524546;      // 'RREF'

// Asks a window to close: its QuitRequested decides, and the window quits when it agrees.
constexpr uint32 B_QUIT_REQUESTED = 0x5F515251;  // '_QRQ'

class BMessage {
 public:
  BMessage() = default;
  explicit BMessage(uint32 what) : what(what) {}
  BMessage(const BMessage& other) = default;
  BMessage& operator=(const BMessage& other) = default;
  BMessage(BMessage&& other) noexcept = default;
  BMessage& operator=(BMessage&& other) noexcept = default;
  virtual ~BMessage() = default;

  uint32 what = 0;

  // Each Add appends one value to the named field, making the field on first use. B_BAD_TYPE
  // when the name already holds another type; B_BAD_VALUE for a null name.
  status_t AddPointer(const char* name, const void* pointer);
  status_t AddRef(const char* name, const entry_ref* ref);
  status_t AddInt32(const char* name, int32 value);
  status_t AddInt64(const char* name, int64 value);
  status_t AddBool(const char* name, bool value);
  status_t AddFloat(const char* name, float value);
  status_t AddString(const char* name, const char* string);

  status_t FindPointer(const char* name, void** pointer) const;
  status_t FindPointer(const char* name, int32 index, void** pointer) const;
  status_t FindRef(const char* name, entry_ref* ref) const;
  status_t FindRef(const char* name, int32 index, entry_ref* ref) const;
  status_t FindInt32(const char* name, int32* value) const;
  status_t FindInt32(const char* name, int32 index, int32* value) const;
  status_t FindInt64(const char* name, int64* value) const;
  status_t FindInt64(const char* name, int32 index, int64* value) const;
  status_t FindBool(const char* name, bool* value) const;
  status_t FindBool(const char* name, int32 index, bool* value) const;
  status_t FindFloat(const char* name, float* value) const;
  status_t FindFloat(const char* name, int32 index, float* value) const;
  // The string stays valid while the message lives and the field is not changed.
  status_t FindString(const char* name, const char** string) const;
  status_t FindString(const char* name, int32 index, const char** string) const;

  // The field's type and number of values; B_NAME_NOT_FOUND when there is no such field.
  status_t GetInfo(const char* name, type_code* type, int32* count) const;
  bool HasField(const char* name) const;
  int32 CountNames(type_code type = B_ANY_TYPE) const;
  // Removes the named field with all its values; B_NAME_NOT_FOUND when there is none.
  status_t RemoveName(const char* name);
  void MakeEmpty();
  bool IsEmpty() const { return fields_.empty(); }

 private:
  using Value = std::variant<const void*, entry_ref, int32, int64, bool, float, std::string>;
  struct Field {
    std::string name;
    type_code type;
    std::vector<Value> values;
  };

  status_t Add(const char* name, type_code type, Value value);
  status_t Find(const char* name, type_code type, int32 index, const Value** value) const;

  std::vector<Field> fields_;
};
