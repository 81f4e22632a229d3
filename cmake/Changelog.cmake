# The version and its time are the top entry's of debian/changelog, the one place they are kept.
# Sets changelog_version; release_date (YYYY-MM-DD, for the metainfo); source_date_epoch, the
# entry's time in seconds as dpkg-buildpackage takes it, or SOURCE_DATE_EPOCH where that is set
# (the Windows link stamp and the zip's times).
set(changelog ${CMAKE_CURRENT_LIST_DIR}/../debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})  # a new entry
file(STRINGS ${changelog} changelog_top LIMIT_COUNT 1)
string(REGEX MATCH "\\(([0-9.]+)\\)" _ "${changelog_top}")
set(changelog_version ${CMAKE_MATCH_1})
file(STRINGS ${changelog} changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX MATCH ", 0?([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ([0-9]+):([0-9]+):([0-9]+) ([+-])([0-9][0-9])([0-9][0-9])"
       _ "${changelog_trailer}")
set(day ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_3})
set(clock "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
set(zone "${CMAKE_MATCH_7}(${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60)")
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months "${CMAKE_MATCH_2}" month)
math(EXPR month "${month} + 1")
# Days since 1970-01-01 of a date in the Gregorian calendar (H. Hinnant's days_from_civil).
if(month GREATER 2)
  set(y ${year})
  math(EXPR doy "(153 * (${month} - 3) + 2) / 5 + ${day} - 1")
else()
  math(EXPR y "${year} - 1")
  math(EXPR doy "(153 * (${month} + 9) + 2) / 5 + ${day} - 1")
endif()
math(EXPR days "${y} / 400 * 146097 + (${y} % 400) * 365 + (${y} % 400) / 4 - (${y} % 400) / 100 + ${doy} - 719468")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(source_date_epoch $ENV{SOURCE_DATE_EPOCH})
else()
  math(EXPR source_date_epoch "${days} * 86400 + ${clock} - (${zone})")
endif()
foreach(field month day)
  if(${field} LESS 10)
    set(${field} 0${${field}})
  endif()
endforeach()
set(release_date ${year}-${month}-${day})
