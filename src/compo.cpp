// The widget tables of the front panel and the functions that fill them.
#include "kelvane.h"

#include <cstddef>

Componente nboton[NBOTON_CAP];
Componente nentrada[NENTRADA_CAP];
Componente ntexto[NTEXTO_CAP];
Componente nluz[NLUZ_CAP];

// The records are copied in at start-up rather than given as initialisers so
// that a test can refill a table after changing it.
// clang-format off
static const Componente botones[] = {
    /* tipo        texto    estado  x    y    w   h */
    { TIPO_BOTON,  "EXIT",  0,      284, 104, 89, 24 },
    { TIPO_BOTON,  ">",     0,      100, 104, 89, 24 },
    { TIPO_BOTON,  "<",     0,      8,   104, 89, 24 },
    { TIPO_BOTON,  "<<",    0,      8,   72,  89, 24 },
    { TIPO_BOTON,  ">>",    0,      100, 72,  89, 24 },
    { TIPO_BOTON,  "Init",  0,      192, 504, 89, 24 }, /* below the window: no click reaches it */
    { TIPO_BOTON,  "vol>",  0,      284, 72,  89, 24 },
    { TIPO_BOTON,  "<vol",  0,      192, 72,  89, 24 },
    { TIPO_FIN,    nullptr, 0,      0,   0,   0,  0  },
};

static_assert(sizeof botones / sizeof botones[0] == NBOTONES + 1,
              "a row of the button table for each BOTON_ index, and its end");

static const Componente entradas[] = {
    /* tipo          texto   estado  x    y   w    h */
    { TIPO_ENTRADA,  "**",   4,      8,   6,  78,  24 }, /* frequency in MHz */
    { TIPO_ENTRADA,  "**",   4,      8,   40, 50,  24 }, /* channel */
    { TIPO_ENTRADA,  "****", 4,      192, 40, 160, 24 }, /* port name */
    { TIPO_FIN,      nullptr, 0,     0,   0,  0,   0  },
};

static_assert(sizeof entradas / sizeof entradas[0] == NENTRADAS + 1,
              "a row of the value box table for each ENTRADA_ index, and its end");

static const Componente textos[] = {
    /* tipo        texto    estado  x    y    w   h */
    { TIPO_TEXTO,  "MHz",   0,      100, 8,   89, 25 },
    { TIPO_TEXTO,  "Canal", 0,      100, 40,  89, 25 },
    { TIPO_FIN,    "**",    0,      192, 104, 89, 25 }, /* filled in, but it ends the table */
};

static const Componente luces[] = {
    /* tipo        texto     estado  x   y    w   h */
    { TIPO_FIN,    "Stereo", 0,      32, 176, 89, 25 }, /* the panel shows no light */
};
// clang-format on

template <size_t N, size_t M>
static void llenar(Componente (&tabla)[N], const Componente (&de)[M]) {
    static_assert(M <= N, "table fill larger than the table");
    for (size_t i = 0; i < M; i++)
        tabla[i] = de[i];
}

void Inibotones() {
    llenar(nboton, botones);
}
void Inientradas() {
    llenar(nentrada, entradas);
}
void Initextos() {
    llenar(ntexto, textos);
}
void IniLuces() {
    llenar(nluz, luces);
}
