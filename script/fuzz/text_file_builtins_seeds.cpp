// Seeds of the text-file built-ins' fuzz target: sections with keys, numbered lists with and without
// their count, keys outside any section, duplicate names, escapes and line ends of both kinds.
#include <string>
#include <vector>

extern const char* const kFuzzSeedExtension = ".ini";

std::vector<std::string> FuzzSeeds() {
  return {
      "[General]\r\nName=Logger\r\nCount=2\r\n\r\n[Channels]\r\nChannel1=AI1\r\nChannel2=AI2\r\nChannelCount=2\r\n",
      "top=value\n[A]\nx=1\nx=2\n[a]\ny=\"quoted, text\"\n[B]\nList5=five\nList1=one\n",
      "[S]\nItem1=a\nItem2=b\nItem3=c\nItemCount=99\n[T]\n=empty key\nkey without value\n[]\nk=v\n",
      "[Escapes]\nPath=C:\\\\dir\\\\file.txt\nTab=a\\tb\n;comment\n[Last",
  };
}
