/*
 * Declares one argument-free function, so including this needs nothing else.
 */
#pragma once

int high();
