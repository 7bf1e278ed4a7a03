// The phone SDK's own encoder and decoder, for the front's second codec's tests.
// node sdk_codec.mjs <client package .tgz> <work folder> < requests > answers
// Each input line is {"encode": type, "json": message} or {"decode": type, "hex": bytes}, each
// answer line {"hex": bytes} or {"json": message} or {"error": text}; the types are the SDK's
// SignalRequest, SignalResponse and DataPacket, in the protobuf JSON form.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync, existsSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const [packageFile, work] = process.argv.slice(2);
const bundle = join(work, 'package', 'dist', 'livekit-client.esm.mjs');
const module = resolve(work, 'sdk-codec-bundle.mjs');
if (!existsSync(module)) {
  execFileSync('tar', ['-xzf', packageFile, '-C', work, 'package/dist/livekit-client.esm.mjs']);
  // The bundle keeps the message types to itself: the copy names them.
  writeFileSync(module, readFileSync(bundle, 'utf8') +
    '\nexport { SignalRequest as SDKSignalRequest, SignalResponse as SDKSignalResponse, ' +
    'DataPacket as SDKDataPacket };\n');
}
const sdk = await import(pathToFileURL(module).href);
const types = {
  SignalRequest: sdk.SDKSignalRequest,
  SignalResponse: sdk.SDKSignalResponse,
  DataPacket: sdk.SDKDataPacket,
};

const lines = createInterface({ input: process.stdin });
for await (const line of lines) {
  if (!line.trim()) continue;
  const ask = JSON.parse(line);
  try {
    if (ask.encode) {
      const message = types[ask.encode].fromJson(ask.json);
      process.stdout.write(JSON.stringify({ hex: Buffer.from(message.toBinary()).toString('hex') }) + '\n');
    } else {
      const message = types[ask.decode].fromBinary(Buffer.from(ask.hex, 'hex'));
      process.stdout.write(JSON.stringify({ json: message.toJson() }) + '\n');
    }
  } catch (e) {
    process.stdout.write(JSON.stringify({ error: String(e) }) + '\n');
  }
}
