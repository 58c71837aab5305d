# The built-in card's pages: TTI files, embedded at build time in a generated source of
# quorvia_driver, so nothing is read at run time. The card broadcasts them in this order.
set(QUORVIA_CARD_PAGES
  P100.tti P101.tti P102.tti P103.tti P104.tti P105.tti P106.tti P107.tti P108.tti P109.tti
  P110.tti P111.tti P112.tti P113.tti P114.tti P115.tti P116.tti P117.tti P118.tti P119.tti
  P200.tti P201.tti P202.tti P203.tti P204.tti P205.tti P206.tti P207.tti P208.tti P210.tti
  P211.tti P212.tti P213.tti P214.tti P209.tti P300.tti P301.tti P302.tti P303.tti P304.tti
  P305.tti P306.tti P307.tti P400.tti P401.tti P402.tti P403.tti P404.tti P405.tti P406.tti
  P407.tti P408.tti P410.tti P411.tti P412.tti P413.tti P414.tti P415.tti P416.tti P417.tti
  P500.tti P501.tti P502.tti P503.tti P504.tti P505.tti P506.tti P507.tti P508.tti P509.tti
  P600.tti P601.tti P602.tti P603.tti P604.tti P605.tti P606.tti P607.tti P608.tti P609.tti
  P700.tti P701.tti P702.tti P703.tti P704.tti P705.tti P706.tti P707.tti P708.tti P709.tti
  P800.tti P888.tti)
list(TRANSFORM QUORVIA_CARD_PAGES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/card/)
set(QUORVIA_CARD_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/generated/driver/CardPageFiles.cpp)
# The list goes to the script with | between its files: a ; would split the command.
string(REPLACE ";" "|" QUORVIA_CARD_INPUTS "${QUORVIA_CARD_PAGES}")
add_custom_command(
  OUTPUT ${QUORVIA_CARD_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DINPUTS=${QUORVIA_CARD_INPUTS} -DOUTPUT=${QUORVIA_CARD_SOURCE}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/card/EmbedFiles.cmake
  DEPENDS ${QUORVIA_CARD_PAGES} ${CMAKE_CURRENT_SOURCE_DIR}/card/EmbedFiles.cmake
  COMMENT "Embedding the built-in card's pages"
  VERBATIM)
target_sources(quorvia_driver PRIVATE ${QUORVIA_CARD_SOURCE})
