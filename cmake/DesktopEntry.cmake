# Writes the desktop entry at install time (cmake -P, or include() from an install(CODE)): the template
# MIRELO_ENTRY_TEMPLATE with MIRELO_APP_ID and the installed program MIRELO_PROGRAM, into MIRELO_ENTRY_OUT.
#
# The Exec line names the program as the desktop entry format has it: the path is quoted only when it
# holds a character the format reserves, and then `"`, `` ` ``, `$` and `\` inside the quotes take a
# backslash; `%` is doubled; and the whole value takes the string escapes (`\` as `\\`). An unquoted path
# is what every opener runs, the generic xdg-open too, which takes the first word of the line as it is.
set(exec "${MIRELO_PROGRAM}")
if(exec MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
    string(REPLACE "\\" "\\\\" exec "${exec}")
    string(REPLACE "\"" "\\\"" exec "${exec}")
    string(REPLACE "`" "\\`" exec "${exec}")
    string(REPLACE "$" "\\$" exec "${exec}")
    set(exec "\"${exec}\"")
endif()
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "\n" "\\n" exec "${exec}")
string(REPLACE "\t" "\\t" exec "${exec}")
string(REPLACE "\r" "\\r" exec "${exec}")
set(MIRELO_EXEC "${exec}")
configure_file("${MIRELO_ENTRY_TEMPLATE}" "${MIRELO_ENTRY_OUT}" @ONLY)
