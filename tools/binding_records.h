// The three packed records as the binding generators see them: each field's
// name and width, read from the header's own declarations, with a check that
// the fields listed cover each record whole and in order.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <type_traits>

#include "binding/entry_list.h"
#include "kevrad2c.h"

namespace kevra::records {

// Only unsigned widths of 1, 2 and 4 bytes occur.
enum class FieldType { U8, U16, U32 };
struct Field {
    std::string_view name;
    FieldType type;
    // Byte offset inside the record, as offsetof reports it.
    std::size_t offset;
};
template <class T>
constexpr FieldType TypeOf() {
    // Any signed, non-integral or 8-byte field fails to compile here.
    static_assert(std::is_integral_v<T> && std::is_unsigned_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4));
    return sizeof(T) == 1 ? FieldType::U8 : sizeof(T) == 2 ? FieldType::U16 : FieldType::U32;
}
// Name, width and offset all come from the record's declaration, so a list entry cannot disagree
// with the header; order and completeness are checked by CoversPacked.
#define KEVRA_FIELD(record, field) Field{#field, TypeOf<decltype(record::field)>(), offsetof(record, field)}
inline constexpr Field kSensorFields[] = {KEVRA_FIELD(SensorSizeRecord, word1), KEVRA_FIELD(SensorSizeRecord, word2),
                                          KEVRA_FIELD(SensorSizeRecord, word3), KEVRA_FIELD(SensorSizeRecord, word4),
                                          KEVRA_FIELD(SensorSizeRecord, word5), KEVRA_FIELD(SensorSizeRecord, word6)};
inline constexpr Field kStopFields[] = {KEVRA_FIELD(ReadStopRecord, byte1), KEVRA_FIELD(ReadStopRecord, byte2),
                                        KEVRA_FIELD(ReadStopRecord, byte3), KEVRA_FIELD(ReadStopRecord, byte4),
                                        KEVRA_FIELD(ReadStopRecord, byte5), KEVRA_FIELD(ReadStopRecord, byte6)};
inline constexpr Field kFrameFields[] = {KEVRA_FIELD(FrameRecord, word1),  KEVRA_FIELD(FrameRecord, word2),
                                         KEVRA_FIELD(FrameRecord, byte1),  KEVRA_FIELD(FrameRecord, dword1),
                                         KEVRA_FIELD(FrameRecord, byte2),  KEVRA_FIELD(FrameRecord, dword2)};
#undef KEVRA_FIELD

constexpr std::size_t FieldSize(FieldType t) { return t == FieldType::U8 ? 1 : t == FieldType::U16 ? 2 : 4; }
// Every field listed, in order, packed: the records need no padding in any language.
template <std::size_t N>
constexpr bool CoversPacked(const Field (&fields)[N], std::size_t size) {
    // Walks the fields with a running offset; for FrameRecord the widths 2, 2, 1, 4, 1, 4 require
    // offsets 0, 2, 4, 5, 9, 10 and a size of 14.
    std::size_t at = 0;
    for (const Field& f : fields) {
        // A gap, a reordered field or an overlap fails here.
        if (f.offset != at) return false;
        at += FieldSize(f.type);
    }
    // Trailing padding or an unlisted last field leaves `at` short of the size.
    return at == size;
}
// A change to any of the three records in the header that these lists do not match stops the
// build.
static_assert(CoversPacked(kSensorFields, sizeof(SensorSizeRecord)));
static_assert(CoversPacked(kStopFields, sizeof(ReadStopRecord)));
static_assert(CoversPacked(kFrameFields, sizeof(FrameRecord)));

struct Record {
    std::string_view name;
    Kind kind;
    std::span<const Field> fields;
};
inline constexpr Record kRecords[] = {{"SensorSizeRecord", Kind::SensorRec, kSensorFields},
                                      {"ReadStopRecord", Kind::StopRec, kStopFields},
                                      {"FrameRecord", Kind::FrameRec, kFrameFields}};

// Gives an empty name for a kind not in kRecords.
constexpr std::string_view RecordName(Kind k) {
    for (const Record& r : kRecords)
        if (r.kind == k) return r.name;
    return {};
}
// Names the same three kinds as kRecords, listed apart from that table.
constexpr bool IsRecord(Kind k) { return k == Kind::SensorRec || k == Kind::StopRec || k == Kind::FrameRec; }

}  // namespace kevra::records
