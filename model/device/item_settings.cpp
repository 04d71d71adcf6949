/*
 * Trades the settings of two items by swapping only the base-class parts that each overload names,
 * so all other members stay with their item. Analog inputs and calculated signals are updated once
 * both parts have changed places.
 */
#include "model/device/item_settings.h"

#include <utility>

namespace qv {

namespace {

// Swaps the named base parts of two items and nothing else of them.
template <typename... Parts, typename Item>
void SwapParts(Item& a, Item& b) {
  (std::swap(static_cast<Parts&>(a), static_cast<Parts&>(b)), ...);
}

}  // namespace

void ExchangeSettings(tAnalogIn& a, tAnalogIn& b) {
  SwapParts<tInputUserData, tAnalogInUserData>(a, b);
  a.Update();
  b.Update();
}

void ExchangeSettings(tDigitalIn& a, tDigitalIn& b) { SwapParts<tInputUserData, tDigitalInUserData>(a, b); }

void ExchangeSettings(tRS232In& a, tRS232In& b) { SwapParts<tInputUserData, tRS232InUserData>(a, b); }

void ExchangeSettings(tCalc& a, tCalc& b) {
  SwapParts<tInputUserData, tCalcUserData>(a, b);
  a.Update();
  b.Update();
}

// The Source name moves, but SourceInput lies outside the swapped parts and stays until
// AssignChannels looks it up again.
void ExchangeSettings(tAnalogOut& a, tAnalogOut& b) { SwapParts<tOutputData, tAnalogOutUserData>(a, b); }

void ExchangeSettings(tDigitalOut& a, tDigitalOut& b) { SwapParts<tOutputData, tDigitalOutUserData>(a, b); }

void ExchangeSettings(tPortOut& a, tPortOut& b) { SwapParts<tOutputData, tPortOutUserData>(a, b); }

void ExchangeSettings(tDisplayItem& a, tDisplayItem& b) { SwapParts<tOutputData, tDisplayItemUserData>(a, b); }

}  // namespace qv
