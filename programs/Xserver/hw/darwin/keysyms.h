// The keysyms the back end's keyboard names.
#pragma once

#include <cstdint>

#include "windows/input/devices.h"

inline constexpr KeySym XK_BackSpace = 0xff08, XK_Tab = 0xff09, XK_Linefeed = 0xff0a, XK_Clear = 0xff0b,
                        XK_Return = 0xff0d, XK_Pause = 0xff13, XK_Escape = 0xff1b, XK_Delete = 0xffff;
inline constexpr KeySym XK_Home = 0xff50, XK_Left = 0xff51, XK_Up = 0xff52, XK_Right = 0xff53, XK_Down = 0xff54,
                        XK_Prior = 0xff55, XK_Next = 0xff56, XK_End = 0xff57, XK_Help = 0xff6a,
                        XK_Mode_switch = 0xff7e, XK_Num_Lock = 0xff7f;
inline constexpr KeySym XK_KP_Enter = 0xff8d, XK_KP_Equal = 0xffbd, XK_KP_Multiply = 0xffaa, XK_KP_Add = 0xffab,
                        XK_KP_Subtract = 0xffad, XK_KP_Decimal = 0xffae, XK_KP_Divide = 0xffaf, XK_KP_0 = 0xffb0,
                        XK_KP_1 = 0xffb1, XK_KP_2 = 0xffb2, XK_KP_3 = 0xffb3, XK_KP_4 = 0xffb4, XK_KP_5 = 0xffb5,
                        XK_KP_6 = 0xffb6, XK_KP_7 = 0xffb7, XK_KP_8 = 0xffb8, XK_KP_9 = 0xffb9;
inline constexpr KeySym XK_F1 = 0xffbe, XK_F2 = 0xffbf, XK_F3 = 0xffc0, XK_F4 = 0xffc1, XK_F5 = 0xffc2,
                        XK_F6 = 0xffc3, XK_F7 = 0xffc4, XK_F8 = 0xffc5, XK_F9 = 0xffc6, XK_F10 = 0xffc7,
                        XK_F11 = 0xffc8, XK_F12 = 0xffc9, XK_F13 = 0xffca, XK_F14 = 0xffcb, XK_F15 = 0xffcc,
                        XK_F16 = 0xffcd;
inline constexpr KeySym XK_Shift_L = 0xffe1, XK_Shift_R = 0xffe2, XK_Control_L = 0xffe3, XK_Control_R = 0xffe4,
                        XK_Caps_Lock = 0xffe5, XK_Meta_L = 0xffe7, XK_Meta_R = 0xffe8, XK_Alt_L = 0xffe9,
                        XK_Alt_R = 0xffea;
inline constexpr KeySym XK_period = '.', XK_asterisk = '*', XK_plus = '+', XK_slash = '/', XK_minus = '-',
                        XK_equal = '=', XK_0 = '0', XK_1 = '1', XK_2 = '2', XK_3 = '3', XK_4 = '4', XK_5 = '5',
                        XK_6 = '6', XK_7 = '7', XK_8 = '8', XK_9 = '9';
inline constexpr KeySym XK_EuroSign = 0x20ac;
