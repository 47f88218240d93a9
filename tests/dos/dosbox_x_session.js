// Runs one DOSBox-X session of the npm package "emulators" headless under
// Node: the folder given becomes drive C: (its file dosbox.conf is the
// configuration, whose autoexec ends by writing C:\DONE.TXT), and when the
// session is done every file of C: is written back into the folder's "out"
// subfolder.  Exit code 0 when the session reached its end, 2 when the
// emulator failed or the session did not end within the time allowed: such a
// session proves nothing and is to be run again.
"use strict";
const fs = require("fs");
const path = require("path");

const folder = process.argv[2];
const seconds = Number(process.argv[3] || 60);
const modules = process.env.REDAT_EMULATORS || "emulators";

function filesOf(dir, prefix, list) {
  for (const name of fs.readdirSync(dir)) {
    const full = path.join(dir, name);
    if (name === "out" || (prefix === "" && name === "dosbox.conf")) continue;
    if (fs.statSync(full).isDirectory()) filesOf(full, prefix + name + "/", list);
    else list.push({ path: prefix + name, contents: new Uint8Array(fs.readFileSync(full)) });
  }
  return list;
}

async function writeBack(ci, node, prefix, out) {
  for (const child of node.nodes || []) {
    const name = prefix + child.name;
    if (name === ".jsdos") continue;
    if (child.nodes) {
      fs.mkdirSync(path.join(out, name), { recursive: true });
      await writeBack(ci, child, name + "/", out);
    } else {
      fs.writeFileSync(path.join(out, name), await ci.fsReadFile(name));
    }
  }
}

function findDone(node) {
  return (node.nodes || []).some((child) => child.name.toUpperCase() === "DONE.TXT");
}

let consoleText = "";

// The emulator's own faults surface as uncaught errors of its WebAssembly.
function crashed(error) {
  const out = path.join(folder, "out");
  fs.mkdirSync(out, { recursive: true });
  fs.writeFileSync(path.join(out, "console.txt"), consoleText);
  console.error("emulator failure: " + (error && error.message ? error.message : error));
  process.exit(2);
}
process.on("uncaughtException", crashed);
process.on("unhandledRejection", crashed);

async function main() {
  require(modules);
  const emulators = global.emulators;
  emulators.pathPrefix = path.dirname(require.resolve(modules)) + "/";
  const conf = fs.readFileSync(path.join(folder, "dosbox.conf"), "utf8");
  const init = filesOf(folder, "", []);
  init.push({ dosboxConf: conf, jsdosConf: { version: emulators.version } });
  let failure = null;
  const messages = [];
  const ci = await emulators.dosboxXNode(init);
  ci.events().onStdout((text) => { consoleText += text; });
  // Its messages are kept for whoever looks into a failure; what decides is
  // whether the session reaches its end.
  ci.events().onMessage((kind, ...args) => {
    if (kind !== "log") messages.push(kind + ": " + args.join(" "));
  });
  ci.events().onExit(() => { failure = failure || "the emulator ended early"; });
  const deadline = Date.now() + seconds * 1000;
  let done = false;
  while (!done && failure === null && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 50));
    done = findDone(await ci.fsTree());
  }
  const out = path.join(folder, "out");
  fs.mkdirSync(out, { recursive: true });
  fs.writeFileSync(path.join(out, "console.txt"), consoleText);
  fs.writeFileSync(path.join(out, "messages.txt"), messages.join("\n"));
  if (!done) {
    console.error(failure || "the session did not end in " + seconds + " s");
    process.exit(2);
  }
  await writeBack(ci, await ci.fsTree(), "", out);
  await ci.exit().catch(() => {});
  process.exit(0);
}

main().catch(crashed);
