// Connects to a Mirelo tools server as an agent's MCP client does, lists its tools, makes the calls
// given as JSON, and prints one JSON line: {"tools": [...], "results": [...]}.
//
//     node call-tools.mjs <url> <token> '[{"name": "read_ticket", "arguments": {}}]'
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [url, token, calls = "[]"] = process.argv.slice(2);
const transport = new StreamableHTTPClientTransport(new URL(url), {
  requestInit: { headers: { Authorization: `Bearer ${token}` } },
});
const client = new Client({ name: "mirelo-tools-test", version: "1.0.0" });
await client.connect(transport);
const listed = await client.listTools();
const results = [];
for (const call of JSON.parse(calls)) {
  results.push(await client.callTool({ name: call.name, arguments: call.arguments }, undefined, { timeout: 60000 }));
}
process.stdout.write(JSON.stringify({ tools: listed.tools, results }) + "\n");
await client.close();
