# PowerShell argument completer for csvshare: its flags, the -o formats,
# files for -b and -f, folders for -d. Load it from your profile:
#     . "C:\path\to\csvshare\completions\csvshare.ps1"

Register-ArgumentCompleter -Native -CommandName csvshare, csvshare.exe -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)

    $flags = [ordered]@{
        '-b'      = 'Baseline CSV file (must exist)'
        '-d'      = 'Directory containing CSV files'
        '-f'      = 'Output file path'
        '-header' = 'CSV header to filter on'
        '-o'      = 'Output format: console, html, csv'
        '-h'      = 'Show the usage text'
    }
    # The word before the one being completed names the flag whose value it is.
    $words = @($commandAst.CommandElements | Where-Object { $_.Extent.EndOffset -lt $cursorPosition })
    $previous = if ($words.Count -gt 1) { $words[-1].ToString() -replace '^--', '-' } else { '' }

    function Complete-Path([switch] $FoldersOnly) {
        Get-ChildItem -Path "$wordToComplete*" -Directory:$FoldersOnly -ErrorAction SilentlyContinue |
            ForEach-Object {
                $path = Resolve-Path -Relative -LiteralPath $_.FullName
                $text = if ($path -match '\s') { "'$path'" } else { $path }
                $kind = if ($_.PSIsContainer) { 'ProviderContainer' } else { 'ProviderItem' }
                [System.Management.Automation.CompletionResult]::new($text, $_.Name, $kind, $_.FullName)
            }
    }

    switch ($previous) {
        '-o' {
            'console', 'html', 'csv' | Where-Object { $_ -like "$wordToComplete*" } | ForEach-Object {
                [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', $_)
            }
            return
        }
        { $_ -in '-b', '-f' } { Complete-Path; return }
        '-d' { Complete-Path -FoldersOnly; return }
        '-header' { return }
    }
    $flags.Keys | Where-Object { $_ -like "$wordToComplete*" } | ForEach-Object {
        [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterName', $flags[$_])
    }
}
