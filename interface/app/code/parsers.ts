// The syntax parser behind each tokenizer kind. A long stretch of code to load and set up, so
// the page loads it only when it colours a text itself (the tokenizer worker has its own).
import type { Parser } from '@lezer/common'
import { StreamLanguage, type StreamParser } from '@codemirror/language'
import { cppLanguage } from '@codemirror/lang-cpp'
import { cssLanguage } from '@codemirror/lang-css'
import { goLanguage } from '@codemirror/lang-go'
import { htmlLanguage } from '@codemirror/lang-html'
import { javaLanguage } from '@codemirror/lang-java'
import { javascript } from '@codemirror/lang-javascript'
import { jsonLanguage } from '@codemirror/lang-json'
import { lessLanguage } from '@codemirror/lang-less'
import { liquid } from '@codemirror/lang-liquid'
import { markdownLanguage } from '@codemirror/lang-markdown'
import { php } from '@codemirror/lang-php'
import { pythonLanguage } from '@codemirror/lang-python'
import { rustLanguage } from '@codemirror/lang-rust'
import { sass } from '@codemirror/lang-sass'
import { sql } from '@codemirror/lang-sql'
import { vue } from '@codemirror/lang-vue'
import { xmlLanguage } from '@codemirror/lang-xml'
import { yamlLanguage } from '@codemirror/lang-yaml'
import { apl } from '@codemirror/legacy-modes/mode/apl'
import { asn1 } from '@codemirror/legacy-modes/mode/asn1'
import { brainfuck } from '@codemirror/legacy-modes/mode/brainfuck'
import { csharp, dart, kotlin, objectiveC, objectiveCpp, scala, shader } from '@codemirror/legacy-modes/mode/clike'
import { clojure } from '@codemirror/legacy-modes/mode/clojure'
import { cmake } from '@codemirror/legacy-modes/mode/cmake'
import { cobol } from '@codemirror/legacy-modes/mode/cobol'
import { coffeeScript } from '@codemirror/legacy-modes/mode/coffeescript'
import { commonLisp } from '@codemirror/legacy-modes/mode/commonlisp'
import { crystal } from '@codemirror/legacy-modes/mode/crystal'
import { d } from '@codemirror/legacy-modes/mode/d'
import { diff } from '@codemirror/legacy-modes/mode/diff'
import { dockerFile } from '@codemirror/legacy-modes/mode/dockerfile'
import { ebnf } from '@codemirror/legacy-modes/mode/ebnf'
import { eiffel } from '@codemirror/legacy-modes/mode/eiffel'
import { elm } from '@codemirror/legacy-modes/mode/elm'
import { erlang } from '@codemirror/legacy-modes/mode/erlang'
import { factor } from '@codemirror/legacy-modes/mode/factor'
import { forth } from '@codemirror/legacy-modes/mode/forth'
import { fortran } from '@codemirror/legacy-modes/mode/fortran'
import { gas } from '@codemirror/legacy-modes/mode/gas'
import { gherkin } from '@codemirror/legacy-modes/mode/gherkin'
import { groovy } from '@codemirror/legacy-modes/mode/groovy'
import { haskell } from '@codemirror/legacy-modes/mode/haskell'
import { haxe } from '@codemirror/legacy-modes/mode/haxe'
import { http } from '@codemirror/legacy-modes/mode/http'
import { jinja2 } from '@codemirror/legacy-modes/mode/jinja2'
import { julia } from '@codemirror/legacy-modes/mode/julia'
import { liveScript } from '@codemirror/legacy-modes/mode/livescript'
import { lua } from '@codemirror/legacy-modes/mode/lua'
import { mathematica } from '@codemirror/legacy-modes/mode/mathematica'
import { modelica } from '@codemirror/legacy-modes/mode/modelica'
import { nginx } from '@codemirror/legacy-modes/mode/nginx'
import { nsis } from '@codemirror/legacy-modes/mode/nsis'
import { ntriples } from '@codemirror/legacy-modes/mode/ntriples'
import { pascal } from '@codemirror/legacy-modes/mode/pascal'
import { pegjs } from '@codemirror/legacy-modes/mode/pegjs'
import { perl } from '@codemirror/legacy-modes/mode/perl'
import { powerShell } from '@codemirror/legacy-modes/mode/powershell'
import { properties } from '@codemirror/legacy-modes/mode/properties'
import { protobuf } from '@codemirror/legacy-modes/mode/protobuf'
import { pug } from '@codemirror/legacy-modes/mode/pug'
import { puppet } from '@codemirror/legacy-modes/mode/puppet'
import { r } from '@codemirror/legacy-modes/mode/r'
import { rpmSpec } from '@codemirror/legacy-modes/mode/rpm'
import { ruby } from '@codemirror/legacy-modes/mode/ruby'
import { sas } from '@codemirror/legacy-modes/mode/sas'
import { scheme } from '@codemirror/legacy-modes/mode/scheme'
import { shell } from '@codemirror/legacy-modes/mode/shell'
import { sieve } from '@codemirror/legacy-modes/mode/sieve'
import { smalltalk } from '@codemirror/legacy-modes/mode/smalltalk'
import { sparql } from '@codemirror/legacy-modes/mode/sparql'
import { stex } from '@codemirror/legacy-modes/mode/stex'
import { stylus } from '@codemirror/legacy-modes/mode/stylus'
import { swift } from '@codemirror/legacy-modes/mode/swift'
import { tcl } from '@codemirror/legacy-modes/mode/tcl'
import { textile } from '@codemirror/legacy-modes/mode/textile'
import { toml } from '@codemirror/legacy-modes/mode/toml'
import { troff } from '@codemirror/legacy-modes/mode/troff'
import { turtle } from '@codemirror/legacy-modes/mode/turtle'
import { vb } from '@codemirror/legacy-modes/mode/vb'
import { vbScript } from '@codemirror/legacy-modes/mode/vbscript'
import { verilog } from '@codemirror/legacy-modes/mode/verilog'
import { vhdl } from '@codemirror/legacy-modes/mode/vhdl'
import { wast } from '@codemirror/legacy-modes/mode/wast'
import { webIDL } from '@codemirror/legacy-modes/mode/webidl'
import { xQuery } from '@codemirror/legacy-modes/mode/xquery'
import { z80 } from '@codemirror/legacy-modes/mode/z80'

const stream = (mode: StreamParser<unknown>) => () => StreamLanguage.define(mode).parser

const factories = {
  javascript: () => javascript().language.parser,
  jsx: () => javascript({ jsx: true }).language.parser,
  typescript: () => javascript({ typescript: true }).language.parser,
  tsx: () => javascript({ jsx: true, typescript: true }).language.parser,
  python: () => pythonLanguage.parser,
  rust: () => rustLanguage.parser,
  css: () => cssLanguage.parser,
  less: () => lessLanguage.parser,
  scss: () => sass().language.parser,
  sass: () => sass({ indented: true }).language.parser,
  html: () => htmlLanguage.parser,
  json: () => jsonLanguage.parser,
  markdown: () => markdownLanguage.parser,
  php: () => php({ plain: true }).language.parser,
  phpTemplate: () => php().language.parser,
  sql: () => sql().language.parser,
  xml: () => xmlLanguage.parser,
  yaml: () => yamlLanguage.parser,
  cpp: () => cppLanguage.parser,
  java: () => javaLanguage.parser,
  go: () => goLanguage.parser,
  liquid: () => liquid().language.parser,
  vue: () => vue().language.parser,
  swift: stream(swift),
  csharp: stream(csharp),
  dart: stream(dart),
  kotlin: stream(kotlin),
  objectiveC: stream(objectiveC),
  objectiveCpp: stream(objectiveCpp),
  scala: stream(scala),
  shader: stream(shader),
  ruby: stream(ruby),
  shell: stream(shell),
  toml: stream(toml),
  lua: stream(lua),
  perl: stream(perl),
  r: stream(r),
  julia: stream(julia),
  haskell: stream(haskell),
  erlang: stream(erlang),
  clojure: stream(clojure),
  scheme: stream(scheme),
  commonLisp: stream(commonLisp),
  fortran: stream(fortran),
  pascal: stream(pascal),
  vb: stream(vb),
  vbScript: stream(vbScript),
  powerShell: stream(powerShell),
  groovy: stream(groovy),
  verilog: stream(verilog),
  vhdl: stream(vhdl),
  tcl: stream(tcl),
  crystal: stream(crystal),
  coffeeScript: stream(coffeeScript),
  liveScript: stream(liveScript),
  elm: stream(elm),
  haxe: stream(haxe),
  d: stream(d),
  nginx: stream(nginx),
  properties: stream(properties),
  protobuf: stream(protobuf),
  dockerFile: stream(dockerFile),
  diff: stream(diff),
  gherkin: stream(gherkin),
  cmake: stream(cmake),
  stex: stream(stex),
  textile: stream(textile),
  turtle: stream(turtle),
  sparql: stream(sparql),
  xQuery: stream(xQuery),
  mathematica: stream(mathematica),
  sas: stream(sas),
  cobol: stream(cobol),
  puppet: stream(puppet),
  pug: stream(pug),
  stylus: stream(stylus),
  jinja2: stream(jinja2),
  http: stream(http),
  gas: stream(gas),
  wast: stream(wast),
  webIDL: stream(webIDL),
  smalltalk: stream(smalltalk),
  forth: stream(forth),
  factor: stream(factor),
  apl: stream(apl),
  asn1: stream(asn1({})),
  ebnf: stream(ebnf),
  eiffel: stream(eiffel),
  modelica: stream(modelica),
  nsis: stream(nsis),
  ntriples: stream(ntriples),
  pegjs: stream(pegjs),
  rpmSpec: stream(rpmSpec),
  sieve: stream(sieve),
  troff: stream(troff),
  z80: stream(z80),
  brainfuck: stream(brainfuck),
} satisfies Record<string, () => Parser>

export type LanguageKind = keyof typeof factories

const parsers = new Map<LanguageKind, Parser | null>()

/** The parser for a kind, or null when it cannot be made. Parsers hold no state, so one serves all. */
export function parserFor(kind: LanguageKind): Parser | null {
  if (!parsers.has(kind)) {
    try {
      parsers.set(kind, factories[kind]())
    } catch {
      parsers.set(kind, null)
    }
  }
  return parsers.get(kind)!
}
