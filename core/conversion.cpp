#include "core/conversion.h"

#include <algorithm>
#include <cstring>

#include "platform/encoding/UTF8.h"

namespace {

bool CodigoValido(CodePageId c) { return c == CODEPAGE_UTF8 || c < B_CONVERSION_COUNT; }

// Converting through UTF-8 one stretch at a time: each stretch of UTF-8 is kept small enough
// that its conversion into the target is sure to fit into what room is left. No character takes
// more than four bytes of target per byte of UTF-8 ("JIS": a return to ASCII before a one-byte
// character), plus a byte-order mark at the start.
constexpr int32_t FACTOR_DESTINO = 4;
constexpr int32_t EXTRA_DESTINO = 8;

int32_t TramoUtf8(int32_t libre, int32_t capacidad_medio) {
  return std::min(capacidad_medio, (libre - EXTRA_DESTINO) / FACTOR_DESTINO);
}

constexpr int32_t CAPACIDAD_MEDIO = 4096;

}  // namespace

int32_t ConvierteJuegoCaracteres(const char* in, int32_t count, char* out, int32_t capacity,
                                 int32_t estado, int32_t origen, int32_t destino) {
  if (in == nullptr || out == nullptr || count <= 0 || capacity <= 0) return 0;
  const auto cp_origen = static_cast<CodePageId>(origen);
  const auto cp_destino = static_cast<CodePageId>(destino);
  if (!CodigoValido(cp_origen) || !CodigoValido(cp_destino)) return 0;
  if (cp_origen == cp_destino) {
    const int32_t n = std::min(count, capacity);
    std::memcpy(out, in, static_cast<size_t>(n));
    return n;
  }
  if (cp_destino == CODEPAGE_UTF8) {
    int32_t copia = estado;
    int32_t usados = count;
    int32_t producidos = capacity;
    convert_to_utf8(cp_origen, in, &usados, out, &producidos, &copia, BYTE_SUSTITUTO);
    return producidos;
  }

  // The target may keep a shift state. The next block starts from the caller's state word, not
  // from what this one left, so the block has to end in the target's initial shift state; when
  // there is no room left for that, the block is converted again with that room kept free.
  int32_t reserva = 0;
  for (;;) {
    int32_t copia_origen = estado;
    int32_t copia_destino = estado;
    const int32_t limite = capacity - reserva;
    int32_t producidos = 0;
    if (cp_origen == CODEPAGE_UTF8) {
      int32_t usados = count;
      producidos = limite;
      convert_from_utf8(cp_destino, in, &usados, out, &producidos, &copia_destino,
                        BYTE_SUSTITUTO);
    } else {
      // Neither side is UTF-8: source to UTF-8 in fixed stretches, each into the target.
      char medio[CAPACIDAD_MEDIO];
      int32_t hechos = 0;
      while (hechos < count) {
        const int32_t tramo = TramoUtf8(limite - producidos, CAPACIDAD_MEDIO);
        if (tramo < B_CONVERSION_MAX_OUTPUT) break;
        int32_t usados = count - hechos;
        int32_t en_medio = tramo;
        convert_to_utf8(cp_origen, in + hechos, &usados, medio, &en_medio, &copia_origen,
                        BYTE_SUSTITUTO);
        if (usados == 0 && en_medio == 0) break;
        hechos += usados;
        int32_t tomados = en_medio;
        int32_t escritos = limite - producidos;
        convert_from_utf8(cp_destino, medio, &tomados, out + producidos, &escritos,
                          &copia_destino, BYTE_SUSTITUTO);
        producidos += escritos;
      }
    }
    int32_t final = capacity - producidos;
    if (convert_from_utf8(cp_destino, nullptr, nullptr, out + producidos, &final,
                          &copia_destino) == B_OK)
      return producidos + final;
    if (reserva != 0 || capacity <= B_CONVERSION_MAX_OUTPUT) return producidos;
    reserva = B_CONVERSION_MAX_OUTPUT;
  }
}

struct ConversorTexto::Impl {
  enum Modo { COPIA, DESDE_UTF8, HACIA_UTF8, DOBLE };

  CodePageId origen;
  CodePageId destino;
  Modo modo = COPIA;
  int32_t init = B_OK;
  // The primitives' state words, one per side of UTF-8.
  int32_t estado_origen = 0;
  int32_t estado_destino = 0;
  // Whether any of the text has been handed in.
  bool visto = false;
  // Source bytes of a character cut off at the end of a block.
  char resto[16];
  int32_t resto_len = 0;
  // UTF-8 already converted from the source and not yet into the target (DOBLE only).
  char medio[CAPACIDAD_MEDIO];
  int32_t medio_pos = 0;
  int32_t medio_len = 0;
  // The offset in `medio` of the text's first substitute for an invalid source byte, until it
  // has been written to the output; -1 otherwise.
  int32_t medio_invalido = -1;
  // What the substitutes stood for, and the output of the call in hand, from which the first of
  // each kind is placed.
  Tally sustitutos;
  const char* salida = nullptr;

  void Empieza(const char* out) {
    salida = out;
    sustitutos.first_invalid_at = sustitutos.first_unmapped_at = -1;
  }

  // A primitive that wrote into `out` counted these.
  void Cuenta(const SubstituteCount& s, const char* out) {
    if (s.invalid > 0) {
      if (sustitutos.invalid == 0)
        sustitutos.first_invalid_at = static_cast<int32_t>(out - salida) + s.first_invalid;
      sustitutos.invalid += s.invalid;
    }
    if (s.unmapped > 0) {
      if (sustitutos.unmapped == 0)
        sustitutos.first_unmapped_at = static_cast<int32_t>(out - salida) + s.first_unmapped;
      sustitutos.unmapped += s.unmapped;
    }
  }

  void CuentaInvalido(const char* at) {
    if (sustitutos.invalid++ == 0)
      sustitutos.first_invalid_at = static_cast<int32_t>(at - salida);
  }

  // The room below which a conversion may stop short because the output is full. With this
  // much room left, a stop short of the input's end means that the input ends inside a
  // character.
  int32_t Holgura() const {
    return modo == DOBLE ? FACTOR_DESTINO * B_CONVERSION_MAX_OUTPUT + EXTRA_DESTINO
                         : B_CONVERSION_MAX_OUTPUT;
  }

  // Writes pending UTF-8 up to medio[hasta] into the target; returns the bytes written.
  int32_t VaciaHasta(int32_t hasta, char* out, int32_t room) {
    int32_t tomados = hasta - medio_pos;
    int32_t escritos = room;
    SubstituteCount s;
    convert_from_utf8(destino, medio + medio_pos, &tomados, out, &escritos, &estado_destino,
                      BYTE_SUSTITUTO, &s);
    Cuenta(s, out);
    medio_pos += tomados;
    return escritos;
  }

  // Writes pending UTF-8 into the target; returns the bytes written. The first substitute for an
  // invalid source byte is placed where its own conversion lands: the UTF-8 before it is
  // converted on its own first.
  int32_t Vacia(char* out, int32_t room) {
    if (medio_pos == medio_len) return 0;
    int32_t escritos = 0;
    const int32_t invalido = medio_invalido;
    if (invalido >= medio_pos) {
      if (invalido > medio_pos) escritos = VaciaHasta(invalido, out, room);
      if (medio_pos < invalido) return escritos;
    }
    char* const donde = out + escritos;
    escritos += VaciaHasta(medio_len, donde, room - escritos);
    if (invalido >= 0 && medio_pos > invalido) {
      sustitutos.first_invalid_at = static_cast<int32_t>(donde - salida);
      medio_invalido = -1;
    }
    if (medio_pos == medio_len) medio_pos = medio_len = 0;
    return escritos;
  }

  bool Pendiente() const { return medio_pos != medio_len; }

  // Converts from `in` as far as the room allows; *used tells how much was taken.
  int32_t Paso(const char* in, int32_t n, int32_t* used, char* out, int32_t room) {
    *used = 0;
    if (n <= 0 || room <= 0) return 0;
    int32_t tomados = n;
    int32_t escritos = room;
    SubstituteCount s;
    switch (modo) {
      case COPIA:
        escritos = std::min(n, room);
        std::memcpy(out, in, static_cast<size_t>(escritos));
        *used = escritos;
        return escritos;
      case DESDE_UTF8:
        convert_from_utf8(destino, in, &tomados, out, &escritos, &estado_destino,
                          BYTE_SUSTITUTO, &s);
        Cuenta(s, out);
        *used = tomados;
        return escritos;
      case HACIA_UTF8:
        convert_to_utf8(origen, in, &tomados, out, &escritos, &estado_origen, BYTE_SUSTITUTO,
                        &s);
        Cuenta(s, out);
        *used = tomados;
        return escritos;
      case DOBLE:
        break;
    }
    int32_t producidos = 0;
    while (*used < n) {
      if (Pendiente()) {
        producidos += Vacia(out + producidos, room - producidos);
        if (Pendiente()) break;
      }
      const int32_t tramo = TramoUtf8(room - producidos, CAPACIDAD_MEDIO);
      if (tramo < B_CONVERSION_MAX_OUTPUT) break;
      tomados = n - *used;
      int32_t en_medio = tramo;
      convert_to_utf8(origen, in + *used, &tomados, medio, &en_medio, &estado_origen,
                      BYTE_SUSTITUTO, &s);
      if (tomados == 0 && en_medio == 0) break;
      *used += tomados;
      medio_pos = 0;
      medio_len = en_medio;
      if (s.invalid > 0) {
        // Its place in the output is known once the UTF-8 before it has been converted.
        if (sustitutos.invalid == 0) medio_invalido = s.first_invalid;
        sustitutos.invalid += s.invalid;
      }
      producidos += Vacia(out + producidos, room - producidos);
    }
    return producidos;
  }

  // One substitute in the target code page, for a source byte that starts no character; 0 when
  // it does not fit.
  int32_t Sustituye(char* out, int32_t room) {
    if (modo == COPIA || modo == HACIA_UTF8) {
      if (room < 1) return 0;
      CuentaInvalido(out);
      *out = BYTE_SUSTITUTO;
      return 1;
    }
    static const char kSustituto[1] = {BYTE_SUSTITUTO};
    int32_t tomados = 1;
    int32_t escritos = room;
    convert_from_utf8(destino, kSustituto, &tomados, out, &escritos, &estado_destino,
                      BYTE_SUSTITUTO);
    if (tomados != 1) return 0;
    CuentaInvalido(out);
    return escritos;
  }
};

ConversorTexto::ConversorTexto(CodePageId origen, CodePageId destino)
    : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  d.origen = origen;
  d.destino = destino;
  if (!CodigoValido(origen) || !CodigoValido(destino)) {
    d.init = B_BAD_VALUE;
    return;
  }
  if (origen == destino) {
    d.modo = Impl::COPIA;
  } else if (origen == CODEPAGE_UTF8) {
    d.modo = Impl::DESDE_UTF8;
  } else if (destino == CODEPAGE_UTF8) {
    d.modo = Impl::HACIA_UTF8;
  } else {
    d.modo = Impl::DOBLE;
  }
  // An empty conversion on each side opens its converter now, so that a missing one shows
  // here and not halfway through a file.
  char vacio[1];
  int32_t estado = 1;
  int32_t tomados = 0;
  int32_t escritos = 0;
  if (d.modo == Impl::HACIA_UTF8 || d.modo == Impl::DOBLE) {
    const status_t s = convert_to_utf8(origen, vacio, &tomados, vacio, &escritos, &estado);
    if (s != B_OK) d.init = s;
  }
  if (d.modo == Impl::DESDE_UTF8 || d.modo == Impl::DOBLE) {
    const status_t s = convert_from_utf8(destino, vacio, &tomados, vacio, &escritos, &estado);
    if (s != B_OK) d.init = s;
  }
}

ConversorTexto::~ConversorTexto() = default;

int32_t ConversorTexto::InitCheck() const { return impl_->init; }

int32_t ConversorTexto::Convierte(const char* in, int32_t count, int32_t* consumed, char* out,
                                  int32_t capacity, int32_t estado) {
  Impl& d = *impl_;
  int32_t usados = 0;
  int32_t producidos = 0;
  d.Empieza(out);
  if (consumed != nullptr) *consumed = 0;
  if (d.init != B_OK || in == nullptr || out == nullptr || count <= 0 || capacity <= 0)
    return 0;
  if (estado != 0 && !d.visto) {
    // The caller hands in the middle of a text: no byte-order mark is looked for. Once the
    // text's first bytes have been seen, the converter knows for itself where its start is (a
    // mark may be cut by the end of a first block).
    d.estado_origen = 1;
    d.estado_destino = 1;
  }
  d.visto = true;

  if (d.Pendiente()) {
    producidos += d.Vacia(out, capacity);
    if (d.Pendiente()) return producidos;
  }

  if (d.resto_len > 0) {
    // Complete the character cut off last time with the first bytes of this input.
    char junto[sizeof d.resto * 2];
    const int32_t k = std::min(count, static_cast<int32_t>(sizeof junto) - d.resto_len);
    std::memcpy(junto, d.resto, static_cast<size_t>(d.resto_len));
    std::memcpy(junto + d.resto_len, in, static_cast<size_t>(k));
    int32_t t = 0;
    producidos += d.Paso(junto, d.resto_len + k, &t, out + producidos, capacity - producidos);
    if (t >= d.resto_len) {
      usados = t - d.resto_len;
      d.resto_len = 0;
    } else {
      std::memmove(d.resto, d.resto + t, static_cast<size_t>(d.resto_len - t));
      d.resto_len -= t;
      const int32_t libre = capacity - producidos;
      if (libre < d.Holgura()) {
        // The output is full.
      } else if (k == count && d.resto_len + count <= static_cast<int32_t>(sizeof d.resto)) {
        // Still not a whole character: keep this input too.
        std::memcpy(d.resto + d.resto_len, in, static_cast<size_t>(count));
        d.resto_len += count;
        usados = count;
      } else {
        // No character of the source is this long: its first byte cannot start one.
        const int32_t s = d.Sustituye(out + producidos, libre);
        if (s > 0) {
          producidos += s;
          std::memmove(d.resto, d.resto + 1, static_cast<size_t>(d.resto_len - 1));
          --d.resto_len;
        }
      }
      if (consumed != nullptr) *consumed = usados;
      return producidos;
    }
  }

  if (usados < count) {
    int32_t t = 0;
    producidos += d.Paso(in + usados, count - usados, &t, out + producidos, capacity - producidos);
    usados += t;
    const int32_t cola = count - usados;
    if (cola > 0 && capacity - producidos >= d.Holgura() &&
        cola <= static_cast<int32_t>(sizeof d.resto)) {
      std::memcpy(d.resto, in + usados, static_cast<size_t>(cola));
      d.resto_len = cola;
      usados = count;
    }
  }
  if (consumed != nullptr) *consumed = usados;
  return producidos;
}

int32_t ConversorTexto::Termina(char* out, int32_t capacity) {
  Impl& d = *impl_;
  d.Empieza(out);
  if (d.init != B_OK || out == nullptr || capacity <= 0) return 0;
  int32_t producidos = d.Vacia(out, capacity);
  // Each byte of a character that the text cut off is one substitute, as it would be inside
  // the text; a "UNICODE" source counts in two-byte units.
  int32_t sustitutos = d.origen == B_UNICODE_CONVERSION ? (d.resto_len + 1) / 2 : d.resto_len;
  for (; sustitutos > 0; --sustitutos) {
    const int32_t s = d.Sustituye(out + producidos, capacity - producidos);
    if (s == 0) break;
    producidos += s;
  }
  if (d.modo == Impl::DESDE_UTF8 || d.modo == Impl::DOBLE) {
    int32_t final = capacity - producidos;
    if (convert_from_utf8(d.destino, nullptr, nullptr, out + producidos, &final,
                          &d.estado_destino) == B_OK)
      producidos += final;
  }
  // Ready for a new text.
  d.estado_origen = d.estado_destino = 0;
  d.visto = false;
  d.resto_len = 0;
  d.medio_pos = d.medio_len = 0;
  d.medio_invalido = -1;
  return producidos;
}

const ConversorTexto::Tally& ConversorTexto::Substitutes() const {
  return impl_->sustitutos;
}
