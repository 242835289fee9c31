#pragma once
// The trade screen: the local offer, the partner's offer and the party's
// inventory (gold its first row), scroll arrows that repeat while held,
// both players' ready marks, OK, cancel and close, and the gold box where
// an amount is typed. Items are offered by dragging them from the inventory
// onto the local offer and taken back by dragging them onto the inventory;
// dragging the gold row opens the gold box. Closing the screen by any means
// cancels a trade still going.
#include <cstdint>

#include "Orrimund/screens/screens.h"

#define TRADE_SCREEN_ROWS 28
// The most gold the box takes.
#define TRADE_GOLD_MAX 9999999u

void trade_screen_register();

// For tests: the gold box, the lists' first shown rows (0 local offer,
// 1 partner's offer, 2 inventory), a row's gadget, the middle of a list row
// on the screen, and the gold box's text field.
bool trade_screen_gold_box_open();
uint32_t trade_screen_gold_amount();
int trade_screen_first_row(int list);
const ScreenButton& trade_screen_button(int row);
void trade_screen_list_row(int list, int row, int* x, int* y);
void trade_screen_gold_field(int* x, int* y, int* w, int* h);
