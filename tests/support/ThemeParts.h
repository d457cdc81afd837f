#pragma once
// A workbook theme of our own for the theme tests, and the comparison of theme parts as XML:
// element by element, names with their namespaces, attributes in any order, namespace
// declarations and layout whitespace ignored.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "rtl/Streams.h"
#include "rtl/UString.h"
#include "workbook/xlsx/package/__VzXmlReader.h"

namespace theme_parts {

/// A theme unlike the default one in every scheme, with the kinds of content the model does not
/// hold (object defaults, extension lists, a miter limit, effect styles) at each of their places.
inline const std::string kStatementTheme =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Statement Theme">
 <a:themeElements>
  <a:clrScheme name="Statement">
   <a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1>
   <a:lt1><a:srgbClr val="FFFFFF"/></a:lt1>
   <a:dk2><a:srgbClr val="0E2841"/></a:dk2>
   <a:lt2><a:srgbClr val="E8E8E8"/></a:lt2>
   <a:accent1><a:srgbClr val="156082"/></a:accent1>
   <a:accent2><a:srgbClr val="E97132"/></a:accent2>
   <a:accent3><a:hslClr hue="7200000" sat="50000" lum="40000"/></a:accent3>
   <a:accent4><a:prstClr val="dkOrchid"/></a:accent4>
   <a:accent5><a:scrgbClr r="10000" g="20000" b="60000"/></a:accent5>
   <a:accent6><a:srgbClr val="4EA72E"><a:lumMod val="75000"/></a:srgbClr></a:accent6>
   <a:hlink><a:srgbClr val="467886"/></a:hlink>
   <a:folHlink><a:srgbClr val="96607D"/></a:folHlink>
   <a:extLst><a:ext uri="{C0FFEE00-0000-4000-8000-000000000001}"><a:custom val="scheme"/></a:ext></a:extLst>
  </a:clrScheme>
  <a:fontScheme name="Statement">
   <a:majorFont>
    <a:latin typeface="Aptos Display" panose="02110004020202020204"/>
    <a:ea typeface=""/>
    <a:cs typeface=""/>
    <a:font script="Jpan" typeface="&#28216;&#12468;&#12471;&#12483;&#12463; Light"/>
    <a:font script="Arab" typeface="Times New Roman"/>
    <a:extLst><a:ext uri="{C0FFEE00-0000-4000-8000-000000000002}"><a:custom val="major"/></a:ext></a:extLst>
   </a:majorFont>
   <a:minorFont>
    <a:latin typeface="Aptos Narrow" panose="02110004020202020204" pitchFamily="34"/>
    <a:ea typeface=""/>
    <a:cs typeface="Arial"/>
    <a:font script="Hebr" typeface="Arial"/>
   </a:minorFont>
   <a:extLst><a:ext uri="{C0FFEE00-0000-4000-8000-000000000003}"><a:custom val="fonts"/></a:ext></a:extLst>
  </a:fontScheme>
  <a:fmtScheme name="Statement">
   <a:fillStyleLst>
    <a:solidFill><a:schemeClr val="phClr"/></a:solidFill>
    <a:gradFill rotWithShape="1">
     <a:gsLst>
      <a:gs pos="0"><a:schemeClr val="phClr"><a:lumMod val="110000"/><a:satMod val="105000"/><a:tint val="67000"/></a:schemeClr></a:gs>
      <a:gs pos="50000"><a:schemeClr val="phClr"><a:shade val="100000"/><a:hueOff val="-5400000"/></a:schemeClr></a:gs>
      <a:gs pos="100000"><a:schemeClr val="phClr"><a:gray/></a:schemeClr></a:gs>
     </a:gsLst>
     <a:lin ang="5400000" scaled="0"/>
    </a:gradFill>
    <a:gradFill rotWithShape="1" flip="x">
     <a:gsLst>
      <a:gs pos="0"><a:schemeClr val="phClr"/></a:gs>
      <a:gs pos="100000"><a:schemeClr val="accent2"/></a:gs>
     </a:gsLst>
     <a:path path="circle"><a:fillToRect l="50000" t="-80000" r="50000" b="180000"/></a:path>
     <a:tileRect r="-100000"/>
    </a:gradFill>
    <a:pattFill prst="dkDnDiag"><a:fgClr><a:schemeClr val="phClr"/></a:fgClr><a:bgClr><a:srgbClr val="FFFFFF"/></a:bgClr></a:pattFill>
   </a:fillStyleLst>
   <a:lnStyleLst>
    <a:ln w="6350" cap="flat" cmpd="sng" algn="ctr"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:prstDash val="solid"/><a:miter lim="800000"/></a:ln>
    <a:ln w="12700" cap="rnd" cmpd="dbl" algn="in"><a:noFill/><a:prstDash val="sysDot"/><a:round/><a:tailEnd type="stealth" w="lg" len="sm"/></a:ln>
    <a:ln w="19050"><a:solidFill><a:srgbClr val="123456"/></a:solidFill></a:ln>
   </a:lnStyleLst>
   <a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst><a:outerShdw blurRad="57150" dist="19050" dir="5400000" algn="ctr" rotWithShape="0"><a:srgbClr val="000000"><a:alpha val="63000"/></a:srgbClr></a:outerShdw></a:effectLst></a:effectStyle></a:effectStyleLst>
   <a:bgFillStyleLst>
    <a:solidFill><a:schemeClr val="phClr"/></a:solidFill>
    <a:solidFill><a:schemeClr val="phClr"><a:tint val="95000"/><a:satMod val="170000"/></a:schemeClr></a:solidFill>
    <a:noFill/>
   </a:bgFillStyleLst>
  </a:fmtScheme>
  <a:extLst><a:ext uri="{C0FFEE00-0000-4000-8000-000000000004}"><a:custom val="elements"/></a:ext></a:extLst>
 </a:themeElements>
 <a:objectDefaults><a:lnDef><a:spPr/><a:bodyPr/><a:lstStyle/><a:style><a:lnRef idx="2"><a:schemeClr val="accent1"/></a:lnRef><a:fillRef idx="0"><a:schemeClr val="accent1"/></a:fillRef><a:effectRef idx="1"><a:schemeClr val="accent1"/></a:effectRef><a:fontRef idx="minor"><a:schemeClr val="tx1"/></a:fontRef></a:style></a:lnDef></a:objectDefaults>
 <a:extraClrSchemeLst/>
 <a:extLst><a:ext uri="{05A4C25C-085E-4340-85A3-A5531E510DB2}"><thm15:themeFamily xmlns:thm15="http://schemas.microsoft.com/office/thememl/2012/main" name="Statement" id="{62F939B6-93AF-4DB8-9C6B-D6C7DFDC589F}" vid="{4A3C46E8-61CC-4603-A589-7422A47A8E4A}"/></a:ext></a:extLst>
</a:theme>)";

/// The strict flavour's DrawingML namespace as the transitional one: a strict package saved in
/// the other format comes back transitional, with the same theme.
inline std::string Transitional(const std::string& ns) {
  return ns == "http://purl.oclc.org/ooxml/drawingml/main"
             ? "http://schemas.openxmlformats.org/drawingml/2006/main"
             : ns;
}

/// A strict percentage ("63%") in the thousandths of a percent the transitional flavour writes.
inline std::string Percentage(const std::string& value) {
  if (value.size() < 2 || value.back() != '%') return value;
  char* end = nullptr;
  const double percent = std::strtod(value.c_str(), &end);
  if (end != value.c_str() + value.size() - 1) return value;
  return std::to_string(static_cast<long long>(std::llround(percent * 1000)));
}

/// The XML as lines "{namespace}name attribute=value ..." indented by depth, attributes sorted.
/// Layout and namespace declarations do not count, nor the prefixes chosen, nor the flavour.
inline std::string CanonicalXml(const std::string& xml) {
  rtl::TMemoryStream stream(std::vector<uint8_t>(xml.begin(), xml.end()));
  TXmlReader reader(stream);
  std::string out;
  int depth = 0;
  while (reader.Read()) {
    if (reader.IsEndElement()) {
      --depth;
      continue;
    }
    std::vector<std::pair<std::string, std::string>> atts;
    for (const TXmlAtt& a : reader.GetAttributes()) {
      if (a.Prefix == u"xmlns" || (a.Prefix.empty() && a.LocalName == u"xmlns")) continue;
      const UString ns = a.Prefix.empty() ? UString() : reader.LookupNamespace(a.Prefix);
      atts.emplace_back(rtl::ToUtf8(ns.empty() ? a.LocalName : u"{" + ns + u"}" + a.LocalName),
                        Percentage(rtl::ToUtf8(a.Value)));
    }
    std::sort(atts.begin(), atts.end());
    out.append(static_cast<size_t>(depth) * 2, ' ');
    out += "{" + Transitional(rtl::ToUtf8(reader.GetNamespace())) + "}" +
           rtl::ToUtf8(reader.LocalName());
    for (const auto& [name, value] : atts) out += " " + name + "=" + value;
    out += "\n";
    if (!reader.IsEmptyElement()) ++depth;
  }
  return out;
}

/// Empty when the two theme parts are the same XML (CanonicalXml); else the first line where
/// they part, with its number, as written and as expected.
inline std::string XmlDifference(const std::string& written, const std::string& expected) {
  const std::string a = CanonicalXml(written);
  const std::string b = CanonicalXml(expected);
  if (a == b) return {};
  size_t line = 1, at = 0;
  for (;;) {
    const size_t endA = a.find('\n', at);
    const size_t endB = b.find('\n', at);
    const std::string lineA =
        a.substr(at, endA == std::string::npos ? std::string::npos : endA - at);
    const std::string lineB =
        b.substr(at, endB == std::string::npos ? std::string::npos : endB - at);
    if (lineA != lineB || endA == std::string::npos || endB == std::string::npos)
      return "line " + std::to_string(line) + ": written \"" + lineA + "\", expected \"" + lineB +
             "\"";
    at = endA + 1;
    ++line;
  }
}

}  // namespace theme_parts
