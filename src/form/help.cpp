/*
 * Builds the two Polish texts that TForm4::Click hands to the skin's information box. Both are put
 * together anew at each call and keep no state. The help takes three file names from its argument;
 * its other facts are fixed wording that has to be kept in step with the program by hand.
 */
#include "form/help.h"

namespace pelvan {

// The caller passes the gateway's file names, or the names worked out at start while the gateway
// has none.
std::string helpText(const FileNames& names) {
    // Adjacent literals merge into one before the first +, which then has a std::string from
    // `names` as its right operand. Ports, register numbers, value codes and button captions are
    // plain text here, so a change to any of them elsewhere needs the same change in this page.
    // The saved history's name follows automaticLogFileName() in the form: "slave", 14 digits,
    // ".txt".
    return "Pelvan to bramka Modbus TCP dla sterowników pomiaru temperatury. Odpytuje po kolei "
           "sterowniki z listy adresów (port sterowników, domyślnie 3999), zamienia ich odczyty na "
           "dziesiąte części stopnia Celsjusza i podaje je klientom Modbus TCP (SCADA, PLC) na porcie "
           "serwera Modbus (domyślnie 3000). Jednostka Modbus to numer slave'a (0–127); rejestry 0–15 "
           "to kanały 1–16, rejestr 16 kanał maksimum, 17 maksimum, 18 maska kanałów maksimum.\n\n"
           "Karty:\n"
           "• „Serwis..”: START i STOP odpytywania, historia zdarzeń, jej przełączniki i zapis do pliku.\n"
           "• „ZT48K TCP/IP”: ręczne połączenie ze sterownikiem, lista adresów („+” dodaje wpisany adres, "
           "„-” usuwa adres pokazany w polu), opóźnienia w milisekundach i widoki diagnostyczne.\n"
           "• „MOD.BUS TCP/IP”: port serwera Modbus, „Active” i „Stop active”, wyłączenie rejestrów "
           "maksimum.\n"
           "• „Pomiary”: stan każdego sterownika, wartości slave'ów i ich przebieg w czasie.\n\n"
           "Wartości (rejestr, w tabeli):\n"
           "• -1000, „—”: brak wartości (brak czujnika albo odpowiedzi sterownika);\n"
           "• -999, „< zakres”: poniżej zakresu czujnika; -995, „> zakres”: powyżej zakresu;\n"
           "• „brak danych”: sterownik tego slave'a nie odpowiedział w ostatniej turze, wartości nie są "
           "świeże;\n"
           "• „Wiek [s]”: ile sekund minęło od ostatniej dobrej odpowiedzi albo ostatniego odczytu.\n\n"
           "Stany sterownika: „odpowiada” (ostatnia tura udana), „błąd” (ostatnia tura nieudana; "
           "przyczyna w kolumnie „Ostatni błąd”), „nieodpytany” (jeszcze nie odpytany).\n\n"
           "Pliki w folderze roboczym: " +
           names.defaultAddressListFile + " (domyślna lista adresów), " + names.addressListFile +
           " (lista adresów bramki, zmieniana przez „+” i „-”), " + names.parametersFile +
           " (ustawienia, zapisywane przy zamknięciu okna), ConfigModBusSlave.txt (kalibracja slave'ów i "
           "kanałów), slave<data i godzina>.txt (zapisana historia).\n\n"
           "Praca bez nadzoru: gdy klient Modbus się połączy, okno się chowa, a ikona w obszarze "
           "powiadomień ma „Pokaż okno” i „Zakończ”; „Ukryj” albo zminimalizowanie okna chowa je z "
           "powrotem. Drugie uruchomienie w tym samym folderze pokazuje okno działającej bramki.";
}

std::string aboutText() {
    // The explicit std::string gives the first + a string operand, since two plain literals cannot
    // be added.
    return std::string("Pelvan, wersja ") + PELVAN_VERSION +
           "\n\nBramka Modbus TCP dla sterowników pomiaru temperatury: odpytuje sterowniki z listy "
           "adresów i podaje ich odczyty klientom Modbus TCP.\n\nPomoc: klawisz F1 albo przycisk „Pomoc”.";
}

}  // namespace pelvan
