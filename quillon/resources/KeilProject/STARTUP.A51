;------------------------------------------------------------------------------
;  STARTUP.A51: start-up code run after reset, before main.
;  Clears the internal data memory, sets the stack pointer above the
;  variables and hands over to the C run-time initialisation.
;------------------------------------------------------------------------------

IDATALEN        EQU     100H    ; bytes of internal data memory to clear

                NAME    ?C_STARTUP

?C_C51STARTUP   SEGMENT CODE
?STACK          SEGMENT IDATA

                RSEG    ?STACK
                DS      1

                EXTRN CODE (?C_START)
                PUBLIC  ?C_STARTUP

                CSEG    AT      0
?C_STARTUP:     LJMP    STARTUP1

                RSEG    ?C_C51STARTUP

STARTUP1:
                MOV     R0,#IDATALEN - 1
                CLR     A
IDATALOOP:      MOV     @R0,A
                DJNZ    R0,IDATALOOP

                MOV     SP,#?STACK-1
                LJMP    ?C_START

                END
