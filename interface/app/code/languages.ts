// Which syntax tokenizer a file gets, from its name. The parsers themselves are in ./parsers.
import type { LanguageKind } from './parsers'

export type { LanguageKind }

const byName: Record<string, LanguageKind> = {}
const byExtension: Record<string, LanguageKind> = {}

function names(kind: LanguageKind, list: string): void {
  for (const n of list.split(' ')) byName[n] = kind
}
function extensions(kind: LanguageKind, list: string): void {
  for (const e of list.split(' ')) byExtension[e] = kind
}

names('dockerFile', 'dockerfile containerfile')
names('shell', 'makefile gnumakefile .bashrc .bash_profile .zshrc .zprofile .profile')
names('cmake', 'cmakelists.txt')
names('groovy', 'jenkinsfile')
names('ruby', 'gemfile rakefile brewfile podfile fastfile vagrantfile')
names('properties', 'procfile .npmrc .gitignore .gitattributes .dockerignore .env .editorconfig go.mod go.sum gemfile.lock requirements.txt')
names('nginx', 'nginx.conf')
names('json', '.babelrc .eslintrc .prettierrc package-lock.json')
names('toml', 'cargo.lock')

extensions('javascript', 'js mjs cjs'); extensions('jsx', 'jsx')
extensions('typescript', 'ts mts cts'); extensions('tsx', 'tsx')
extensions('python', 'py pyi pyw pyx'); extensions('rust', 'rs')
extensions('css', 'css'); extensions('less', 'less'); extensions('scss', 'scss'); extensions('sass', 'sass')
extensions('html', 'html htm xhtml ejs hbs handlebars svelte astro erb')
extensions('json', 'json jsonc json5 geojson webmanifest ipynb map')
extensions('markdown', 'md markdown mdown mkd mdx')
extensions('php', 'php'); extensions('phpTemplate', 'phtml blade.php')
extensions('sql', 'sql psql mysql ddl')
extensions('xml', 'xml plist storyboard xib svg xsd xsl xslt rss atom csproj vbproj resx entitlements wsdl dtd')
extensions('yaml', 'yml yaml'); extensions('liquid', 'liquid')
extensions('cpp', 'cpp cc cxx c++ hpp hh hxx c h')
extensions('java', 'java'); extensions('go', 'go'); extensions('kotlin', 'kt kts'); extensions('csharp', 'cs csx')
extensions('objectiveC', 'm'); extensions('objectiveCpp', 'mm'); extensions('scala', 'scala sc'); extensions('dart', 'dart')
extensions('shader', 'metal glsl vert frag hlsl shader'); extensions('swift', 'swift')
extensions('ruby', 'rb rake gemspec ru podspec')
extensions('shell', 'sh bash zsh ksh fish m4 awk sed')
extensions('toml', 'toml'); extensions('lua', 'lua'); extensions('perl', 'pl pm perl'); extensions('r', 'r rmd')
extensions('julia', 'jl'); extensions('haskell', 'hs lhs'); extensions('erlang', 'erl hrl')
extensions('clojure', 'clj cljs cljc edn'); extensions('scheme', 'scm ss rkt'); extensions('commonLisp', 'lisp cl el asd')
extensions('fortran', 'f f90 f95 f03 for'); extensions('pascal', 'pas pp'); extensions('vb', 'vb'); extensions('vbScript', 'vbs')
extensions('powerShell', 'ps1 psm1 psd1')
extensions('groovy', 'groovy gradle jenkinsfile'); extensions('verilog', 'v sv svh vh'); extensions('vhdl', 'vhd vhdl')
extensions('tcl', 'tcl'); extensions('crystal', 'cr')
extensions('coffeeScript', 'coffee'); extensions('liveScript', 'ls'); extensions('elm', 'elm'); extensions('haxe', 'hx')
extensions('d', 'd di')
extensions('properties', 'ini cfg conf env properties editorconfig desktop')
extensions('protobuf', 'proto'); extensions('dockerFile', 'dockerfile'); extensions('diff', 'diff patch')
extensions('gherkin', 'feature'); extensions('cmake', 'cmake')
extensions('stex', 'tex sty cls bib ltx'); extensions('textile', 'textile'); extensions('turtle', 'ttl')
extensions('sparql', 'rq sparql'); extensions('xQuery', 'xq xqy xquery')
extensions('mathematica', 'nb wl'); extensions('sas', 'sas'); extensions('cobol', 'cob cbl cpy'); extensions('puppet', 'puppet')
extensions('pug', 'pug jade'); extensions('stylus', 'styl')
extensions('jinja2', 'j2 jinja jinja2 twig'); extensions('http', 'http rest'); extensions('gas', 's asm')
extensions('wast', 'wat wast'); extensions('webIDL', 'webidl idl')
extensions('smalltalk', 'st'); extensions('forth', 'fth 4th'); extensions('factor', 'factor'); extensions('apl', 'apl')
extensions('asn1', 'asn1 asn'); extensions('ebnf', 'ebnf'); extensions('eiffel', 'e')
extensions('modelica', 'mo'); extensions('nsis', 'nsi nsh'); extensions('ntriples', 'nt'); extensions('pegjs', 'pegjs peggy')
extensions('rpmSpec', 'spec'); extensions('sieve', 'sieve')
extensions('troff', 'roff man'); extensions('z80', 'z80'); extensions('brainfuck', 'bf')
extensions('vue', 'vue')

export const fileNameTable: Readonly<Record<string, LanguageKind>> = byName
export const extensionTable: Readonly<Record<string, LanguageKind>> = byExtension

/** The tokenizer kind for a path, or null when the file is shown as plain text. */
export function languageFor(path: string | null | undefined): LanguageKind | null {
  const name = (path ?? '').split('/').pop()!.toLowerCase()
  if (name === '') return null
  if (name in byName) return byName[name]
  const dotted = name.startsWith('.')
  const rest = dotted ? name.slice(1) : name
  if (!rest.includes('.')) return dotted ? null : (byExtension[rest] ?? null)
  const parts = rest.split('.')
  const double = parts.slice(-2).join('.')
  return byExtension[double] ?? byExtension[parts[parts.length - 1]] ?? null
}
