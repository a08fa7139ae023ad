// Where the dialog's views sit. Rectangles are left, top, right, bottom in the coordinates of the
// view's parent (the screen for the window); each is derived from the window's width and base
// height, so changing them here moves everything that depends on them.
#pragma once

#include "platform/interface/Rect.h"

// The window's width, and the height from which its first parts (the status box, the two
// panels with the menus, the buttons) are placed; the window grows below them (ALTO_VENTANA).
inline constexpr float ANCHO_VENTANA = 420;
inline constexpr float BASE_HEIGHT = 210;

// Inside vista_principal, which fills the window.
inline constexpr BRect POS_PANEL_MENSAJE(10, 10, ANCHO_VENTANA - 10, 63);
inline constexpr BRect POS_PANEL_ORIGEN(POS_PANEL_MENSAJE.left, POS_PANEL_MENSAJE.bottom + 10,
                                        POS_PANEL_MENSAJE.left + 195, BASE_HEIGHT - 50);
inline constexpr BRect POS_PANEL_DESTINO(POS_PANEL_ORIGEN.right + 10, POS_PANEL_ORIGEN.top,
                                         POS_PANEL_MENSAJE.right, POS_PANEL_ORIGEN.bottom);

// Inside panel_mensaje. The second line starts one unit further right than the other two.
inline constexpr float MESSAGE_RIGHT = POS_PANEL_MENSAJE.Width() - 5;
inline constexpr BRect POS_MENSAJE1(5, 5, MESSAGE_RIGHT, 20);
inline constexpr BRect POS_MENSAJE2(6, 20, MESSAGE_RIGHT, 35);
inline constexpr BRect POS_MENSAJE3(5, 35, MESSAGE_RIGHT, 50);

// Inside panel_origen and panel_destino alike, so the four menus line up in two rows.
inline constexpr BRect POS_MENU_LINEA(5, 20, 185, 40);
inline constexpr BRect POS_MENU_CODEPAGE(5, 55, 185, 75);
// Where the menu part of each field begins, from the field's left edge.
inline constexpr int LINE_MENU_DIVIDER = 100;
inline constexpr int CODEPAGE_MENU_DIVIDER = 70;

// Inside vista_principal: three buttons along the bottom, 30 units apart.
inline constexpr float BUTTON_TOP = BASE_HEIGHT - 35;
inline constexpr float BUTTON_BOTTOM = BASE_HEIGHT - 15;
inline constexpr BRect POS_BOTON_CONVERT(POS_PANEL_MENSAJE.left, BUTTON_TOP,
                                         POS_PANEL_MENSAJE.left + 114, BUTTON_BOTTOM);
inline constexpr BRect POS_BOTON_CANCEL(POS_PANEL_MENSAJE.right - 113, BUTTON_TOP,
                                        POS_PANEL_MENSAJE.right, BUTTON_BOTTOM);
inline constexpr BRect POS_BOTON_SKIP(POS_BOTON_CONVERT.right + 30, BUTTON_TOP,
                                      POS_BOTON_CANCEL.left - 30, BUTTON_BOTTOM);

// Below the buttons, inside vista_principal: a row for a check box, from the message box's left
// edge to its right; then the preview box, as wide as the message box.
inline constexpr BRect POS_CHECK_REMAINING(POS_PANEL_MENSAJE.left, BUTTON_BOTTOM + 8,
                                           POS_PANEL_MENSAJE.right, BUTTON_BOTTOM + 26);
// The preview's five lines and the line under them that names the characters a target lacks.
inline constexpr float PREVIEW_LINE_HEIGHT = 15;
inline constexpr float PREVIEW_TOP = 18;  // below the box's label
inline constexpr BRect POS_PANEL_PREVIEW(POS_PANEL_MENSAJE.left, BUTTON_BOTTOM + 33,
                                         POS_PANEL_MENSAJE.right,
                                         BUTTON_BOTTOM + 33 + PREVIEW_TOP +
                                             6 * PREVIEW_LINE_HEIGHT + 9);

// Inside panel_preview.
inline constexpr BRect POS_PREVIEW_LINES(8, PREVIEW_TOP, POS_PANEL_PREVIEW.Width() - 8,
                                         PREVIEW_TOP + 5 * PREVIEW_LINE_HEIGHT);
inline constexpr BRect POS_PREVIEW_LOST(8, POS_PREVIEW_LINES.bottom + 3,
                                        POS_PANEL_PREVIEW.Width() - 8,
                                        POS_PREVIEW_LINES.bottom + 3 + PREVIEW_LINE_HEIGHT);

// The window, on screen: as tall as its parts, with the margin of the others under the last.
inline constexpr float ALTO_VENTANA = POS_PANEL_PREVIEW.bottom + 10;
inline constexpr BRect POS_VENTANA(100, 100, 100 + ANCHO_VENTANA, 100 + ALTO_VENTANA);
