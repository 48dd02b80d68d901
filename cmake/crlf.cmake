# cmake -DIN=FILE -DOUT=FILE -P crlf.cmake: writes IN to OUT with every line
# ended by CR LF, for Windows' Notepad.
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
